/*
 * Holds the provider table as a function-local static, built once on its first call, and adapts
 * handlers to the table's signature. The update wrappers hand the handlers the window and the
 * terminal's address from the context. The product-filter handler works on context.qryAux.
 */
#include "session/ProviderTable.h"

#include "session/ServerMethods.h"

#include "session/handlers/ProductFilter.h"
#include "session/handlers/RequestKeys.h"
#include "session/handlers/UpdateNotices.h"

#include <stdexcept>

namespace zelta::session {

namespace {

// An empty address when the context has no module.
std::string terminalOf(const HandlerContext& context) {
    return context.module ? context.module->terminalAddress() : std::string();
}

void dspMesasIBeforeUpdateRecord(HandlerContext& context, const providers::UpdateRecord& record,
                                 bool& applied) {
    handlers::dspMesasIBeforeUpdateRecord({context.window, terminalOf(context)}, record, applied);
}

void DS_DatItensBeforeUpdateRecord(HandlerContext& context, const providers::UpdateRecord& record,
                                   bool& applied) {
    handlers::DS_DatItensBeforeUpdateRecord({context.window, terminalOf(context)}, record, applied);
}

} // namespace

void dspAuxBeforeGetRecords(HandlerContext& context, boost::json::value& ownerData) {
    // dspPDA and dspConfig bind this handler too, so their calls also rewrite qryAux, not their
    // own query.
    if (!context.qryAux)
        throw std::logic_error("qryAux is missing from the provider table");
    handlers::dspAuxBeforeGetRecords(*context.qryAux, ownerData);
}

const std::vector<ProviderDefinition>& providerDefinitions() {
    // Fields go by position: name, data set, before-get-records, data request, before-update,
    // checks login; a skipped field keeps its default.
    static const std::vector<ProviderDefinition> table{
        {"dspObservacoes", "qObservacoes"},
        {"dspAux", "qryAux", dspAuxBeforeGetRecords},
        {"dspClasses", "qClasses"},
        {"dspMesasI", "qMesasI", nullptr, nullptr, dspMesasIBeforeUpdateRecord},
        {"dspMesas", "qMesas"},
        {"dspFuncionarios", "qFuncionarios", nullptr, nullptr, nullptr, true},
        {"dspMethods", "", nullptr, handlers::dspMethodsDataRequest},
        {"dspProdutos", "qProdutos"},
        {"dsEstoque", "qEstoque"},
        {"DS_DatItens", "QDatItens", nullptr, nullptr, DS_DatItensBeforeUpdateRecord},
        {"ds", procedureDataSet},
        {"dsQexec", adHocDataSet},
        {"dspPDA", "qPDA", dspAuxBeforeGetRecords},
        {"dspConfig", "qConfig", dspAuxBeforeGetRecords},
    };
    return table;
}

} // namespace zelta::session
