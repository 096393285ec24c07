#include "db/InsertMt.h"

namespace zelta::db::insert_mt {

ParamList parameters() {
    auto in = [](const char* name, FieldKind type, int width = 0) {
        return Param{name, type, width, ParamDirection::Input, firebird::Null{}};
    };
    // Decimal parameters carry their precision and scale in the procedure itself; the list
    // holds what a client of the provider sees: name, kind and text width.
    return {
        in("ICODIGO", FieldKind::Integer),        in("ICOD_MESAS_ABERTAS", FieldKind::Integer),
        in("INCUPOM", FieldKind::Integer),        in("ICOD_PRODUTO", FieldKind::String, 30),
        in("IDESCRICAO", FieldKind::String, 50),  in("IUNIDADE", FieldKind::String, 10),
        in("IQUANTIDADE", FieldKind::Decimal),    in("IUNITARIO", FieldKind::Decimal),
        in("ITOTAL", FieldKind::Decimal),         in("IHORA", FieldKind::Time),
        in("ISERVICO", FieldKind::Decimal),       in("IOBS", FieldKind::String, 400),
        in("ICOD_ATENDENTE", FieldKind::Integer), in("IATENDENTE", FieldKind::String, 50),
        in("IOPERADOR", FieldKind::String, 50),   in("IACOMPANHANTE", FieldKind::String, 50),
        in("IIP", FieldKind::String, 50),         in("IMC_ORIGEM", FieldKind::Float),
    };
}

} // namespace zelta::db::insert_mt
