#include "db/InsertMt.h"

#include <array>

namespace zelta::db::insert_mt {

namespace {

struct Declared {
    const char* name;
    FieldKind type;
    int width; // text width; 0 for the other kinds
    // The argument of Insert_Mt that fills it, by which a value its column cannot hold is
    // refused; empty for one Insert_Mt leaves alone (a terminal may set it through `ds`).
    std::string_view argument;
};

// In the procedure's order. Decimal parameters carry their precision and scale in the
// procedure itself; the list holds what a client of the provider sees: name, kind and width.
constexpr std::array<Declared, parameterCount> declared = {{
    {"ICODIGO", FieldKind::Integer, 0, "vCodigo"},
    {"ICOD_MESAS_ABERTAS", FieldKind::Integer, 0, "vCod_Mesas_Abertas"},
    {"INCUPOM", FieldKind::Integer, 0, {}},
    {"ICOD_PRODUTO", FieldKind::String, 30, "vCod_Produto"},
    {"IDESCRICAO", FieldKind::String, 50, "vDescricao"},
    {"IUNIDADE", FieldKind::String, 10, {}},
    {"IQUANTIDADE", FieldKind::Decimal, 0, "vQuantidade"},
    {"IUNITARIO", FieldKind::Decimal, 0, {}},
    {"ITOTAL", FieldKind::Decimal, 0, {}},
    {"IHORA", FieldKind::Time, 0, {}},
    {"ISERVICO", FieldKind::Decimal, 0, {}},
    {"IOBS", FieldKind::String, 400, "vObs"},
    {"ICOD_ATENDENTE", FieldKind::Integer, 0, "vCod_Atendente"},
    {"IATENDENTE", FieldKind::String, 50, "vAtendente"},
    {"IOPERADOR", FieldKind::String, 50, "vAtendente"},
    {"IACOMPANHANTE", FieldKind::String, 50, {}},
    {"IIP", FieldKind::String, 50, "vIP"},
    {"IMC_ORIGEM", FieldKind::Float, 0, "vMC_Origem"},
}};

} // namespace

ParamList parameters() {
    ParamList list;
    for (const Declared& d : declared)
        list.push_back(Param{d.name, d.type, d.width, ParamDirection::Input, firebird::Null{}});
    return list;
}

std::string_view argumentOf(std::string_view parameter) {
    for (const Declared& d : declared)
        if (parameter == d.name)
            return d.argument.empty() ? parameter : d.argument;
    return parameter;
}

} // namespace zelta::db::insert_mt
