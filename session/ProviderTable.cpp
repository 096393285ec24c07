#include "session/providers/ProviderTable.h"

namespace zelta::session::providers {

const std::vector<ProviderDefinition>& providerDefinitions() {
    static const std::vector<ProviderDefinition> table{
        {"dspObservacoes", "qObservacoes", "", "", ""},
        {"dspAux", "qryAux", "dspAuxBeforeGetRecords", "", ""},
        {"dspClasses", "qClasses", "", "", ""},
        {"dspMesasI", "qMesasI", "", "", "dspMesasIBeforeUpdateRecord"},
        {"dspMesas", "qMesas", "", "", ""},
        {"dspFuncionarios", "qFuncionarios", "", "", ""},
        {"dspMethods", "", "", "dspMethodsDataRequest", ""},
        {"dspProdutos", "qProdutos", "", "", ""},
        {"dsEstoque", "qEstoque", "", "", ""},
        {"DS_DatItens", "QDatItens", "", "", "DS_DatItensBeforeUpdateRecord"},
        {"ds", procedureDataSet, "", "", ""},
        {"dsQexec", adHocDataSet, "", "", ""},
        {"dspPDA", "qPDA", "dspAuxBeforeGetRecords", "", ""},
        {"dspConfig", "qConfig", "dspAuxBeforeGetRecords", "", ""},
    };
    return table;
}

} // namespace zelta::session::providers
