// Every provider as the terminals rely on it, written down once from the suite's own catalogue:
// the data set behind it, the parameters a fresh session declares, and the fields its packets
// carry. What each statement selects shows in those; its text is db/Queries.cpp's alone.

#include "db/Queries.h"
#include "session/ProviderTable.h"
#include "tests/providers/ProviderFixture.h"

#include <algorithm>

namespace zelta::tests {
namespace {

namespace json = boost::json;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

const Names estoqueColumns = {
    "CODIGO",
    "COD_ESTOQUE",
    "COD_BARRAS",
    "NOME",
    "DATA_ATUALIZA",
    "OPERADOR",
    "QTDE_ESTOQUE_DEPOSITO",
    "QTDE_ESTOQUE",
    "QTDE_MINIMA",
    "UNIDADE_VENDA",
    "GRUPO",
    "SUBGRUPO",
    "PRODUTO_COMPOSTO",
    "N_EXIBIR_CARDAPIO",
    "PRECO_VENDA",
    "PRECO_BALCAO",
    "PRECO_DELIVERY",
    "PRECO_CNOTURNA",
    "PRECO_HP_HOUR",
    "HAPPY_HOUR",
    "PRECO_COMPRA",
    "FORNECEDOR",
    "ULTIMA_COMPRA",
    "LOCAL_IMPRESSAO",
    "COMPRAR",
    "SUGESTAO",
    "ENCOMENDADO",
    "DESCONTO",
    "DIVIDIDO_POR",
    "UNIDADE_COMPRA",
    "TECLA_TERMINAL_A",
    "TECLA_TERMINAL_B",
    "TECLA_TERMINAL_C",
    "PESAVEL",
    "PROCESSADO",
    "IMPOSTO",
    "REFERENCIA",
    "PESO_LIQUIDO",
    "AUDITORIA",
    "COBRAR_SERVICO",
    "COBRAR_CONSUMACAO",
    "FATOR",
    "FATOR_CONVERT",
    "PONTOS",
    "TRIBUTO",
    "CG",
    "SETOR",
    "VALIDADE1",
    "VALIDADE2",
    "RECEITA",
    "CREDITOS",
    "LOJA",
    "CREDITO_VENDA",
    "DEBITO_VENDA",
    "CREDITO_COMPRA",
    "DEBITO_COMPRA",
    "CREDITO_ESTOQUE",
    "DEBITO_ESTOQUE",
    "CREDITO_INVENTARIO",
    "DEBITO_INVENTARIO",
    "VENDEFRAC",
    "ESTOQUE_INICIAL",
    "COMISSIONADO",
    "INCENTIVO",
    "VALOR_INCENTIVO",
    "PERCE_INCENTIVO",
    "FICHA",
    "INVENTARIO",
    "COD_BAR",
    "QTDE_BAR",
    "HORA_BOLICHE",
    "VALOR_EQUIVALENTE",
    "TEM_DESC_MAX",
    "DESC_MAX",
    "VENDER_POR_VALOR",
    "SUPERVISIONADO",
    "EM_FALTA",
    "PORTARIA",
    "PRODUCAO",
    "COMISSAO_PROD",
    "QTDE_TARA",
    "ACRECIMO",
    "MUDA_QTD",
    "QTD_INGREDIENTE",
    "QTD_ACOMPANHA",
    "QTD_OBSERVACAO",
    "NCM",
    "EAN_TRIB",
    "ST_CRT",
    "CFOP",
    "ICMS",
    "IPI",
    "PIS",
    "COFINS",
    "TIPO_SERVICO",
    "EXTERNO",
    "PROMOCIONAL",
    "PROMOCIONAL_DESCRICAO",
    "COD_SINTETICA",
    "NOME_SINTETICA",
    "COD_ANALITICA",
    "NOME_ANALITICA",
    "NOME_REDUZIDO",
    "IMG_TOUCH",
    "ID_CLASSES",
    "CLASSE_DESCRICAO",
};

const Names mesasAbertasColumns = {
    "CODIGO",
    "CUPOM_DIARIO",
    "COD_CAIXA",
    "COD_ATENDENTE",
    "ATENDENTE",
    "MESA_CARTAO",
    "COD_CLIENTE",
    "NOME_CLIENTE",
    "RG_CLIENTE",
    "CPF_CLIENTE",
    "NASC_CLIENTE",
    "FONE_CLIENTE",
    "ENDE_CLIENTE",
    "HOMEM",
    "VIP",
    "COBRAR_CONSUMA",
    "VALOR_CONSUMA",
    "DATA_ABERTURA",
    "HORA_ABERTURA",
    "DATA_FECHA",
    "HORA_FECHA",
    "PERMANENCIA",
    "SUBTOTAL",
    "PER_DESCONTO",
    "DESCONTO",
    "PARCIAL",
    "SERVICO",
    "SALDO",
    "PESSOAS",
    "VALOR_PESSOA",
    "TIPO",
    "STATUS",
    "RECEBIDO",
    "SEM_SERVICO",
    "GATILHO_RECEBER",
    "TEMPO_RECEBER",
    "COD_CARTAO",
    "ANTECIPADA",
    "ENTREGA_TAG",
    "TARA",
    "QTDE_AGRUPADAS",
    "ULTIMO_LANCAMENTO",
    "CANCELADO",
    "COD_ATENDENTE_CONTA",
    "NOME_ATENDENTE_CONTA",
    "F5",
    "PROMOTER_CODIGO",
    "PROMOTER_NOME",
    "PROTOCOLO",
    "RECIBO",
    "NFCE_XML",
    "CANCEL",
    "OBS_NFCE",
    "NR_NFCE",
    "EMAIL_ENVIADO",
};

json::value input(const char* name, const char* type, json::value value = nullptr, int width = 0) {
    json::object p{{"name", name}, {"type", type}};
    if (width > 0)
        p["width"] = width;
    p["direction"] = "input";
    p["value"] = value;
    return p;
}

// The parameters of INSERT_MT as the module declares them for ProcInsertMT.
json::array insertMtParams() {
    return {input("ICODIGO", "integer"),
            input("ICOD_MESAS_ABERTAS", "integer"),
            input("INCUPOM", "integer"),
            input("ICOD_PRODUTO", "string", nullptr, 30),
            input("IDESCRICAO", "string", nullptr, 50),
            input("IUNIDADE", "string", nullptr, 10),
            input("IQUANTIDADE", "decimal"),
            input("IUNITARIO", "decimal"),
            input("ITOTAL", "decimal"),
            input("IHORA", "time"),
            input("ISERVICO", "decimal"),
            input("IOBS", "string", nullptr, 400),
            input("ICOD_ATENDENTE", "integer"),
            input("IATENDENTE", "string", nullptr, 50),
            input("IOPERADOR", "string", nullptr, 50),
            input("IACOMPANHANTE", "string", nullptr, 50),
            input("IIP", "string", nullptr, 50),
            input("IMC_ORIGEM", "float")};
}

// What a packet of a provider is made of.
enum class Fields {
    Declared,   // the declared list, whatever the statement selects
    AsReturned, // every column of the result, as the database describes it
    NoRows,     // the data set returns no rows: a get-records call fails with `error`
    NoDataSet,  // dspMethods: only a data request answers
};

struct ProviderCase {
    std::string provider;
    std::string dataSet;
    json::value params; // AS_GetParams in a fresh session
    Fields kind;
    Names fields;                    // the packet's fields
    json::value ownerData = nullptr; // what a get-records call sends along
    std::string error = {};          // NoRows: what a get-records call in a fresh session says
};

const std::vector<ProviderCase>& catalogue() {
    static const std::vector<ProviderCase> cases = {
        {"dspObservacoes",
         "qObservacoes",
         nullptr,
         Fields::Declared,
         {"CODIGO", "COD_OBS", "OBSERVACOES", "OPERADOR", "DATA_ATUALIZA", "TECLA", "GRUPO"}},
        {"dspAux", "qryAux", nullptr, Fields::AsReturned, estoqueColumns,
         json::array{"1", nullptr, ""}},
        {"dspClasses", "qClasses", nullptr, Fields::Declared, {"ID", "TIPO", "DESCRICAO"}},
        {"dspMesasI",
         "qMesasI",
         json::array{input("COD_MESAS_ABERTAS", "integer")},
         Fields::Declared,
         {"COD_PRODUTO", "DESCRICAO", "UNIDADE", "QUANTIDADE", "UNITARIO", "TOTAL", "OBS",
          "SERVICO"}},
        {"dspMesas", "qMesas",
         json::array{input("RECEBIDO", "string"), input("MESA_CARTAO", "string")}, Fields::Declared,
         mesasAbertasColumns},
        {"dspFuncionarios",
         "qFuncionarios",
         json::array{input("SENHA", "string"), input("COD_FUNC", "integer", 0)},
         Fields::Declared,
         {"NOME", "SENHA", "CODIGO", "COD_FUNC"}},
        {"dspMethods", "", nullptr, Fields::NoDataSet, {}},
        {"dspProdutos",
         "qProdutos",
         json::array{input("COD_ESTOQUE", "string")},
         Fields::Declared,
         {"COD_ESTOQUE", "NOME", "PRECO_VENDA"}},
        {"dsEstoque", "qEstoque", json::array{input("NM", "string")}, Fields::Declared,
         estoqueColumns},
        {"DS_DatItens",
         "QDatItens",
         json::array{input("COD_MESAS_ABERTAS", "integer", 0)},
         Fields::Declared,
         {"COD_PRODUTO", "DESCRICAO", "UNIDADE", "QUANTIDADE", "UNITARIO", "TOTAL", "OBS"}},
        {"ds",
         "ProcInsertMT",
         insertMtParams(),
         Fields::NoRows,
         {},
         nullptr,
         "Cursor not returned from Query"},
        {"dsQexec",
         "qExec",
         nullptr,
         Fields::NoRows,
         {},
         nullptr,
         "Missing query, table name or procedure name"},
        {"dspPDA",
         "qPDA",
         json::array{input("NR", "integer"), input("IP", "string", nullptr, 30)},
         Fields::AsReturned,
         {"NR", "IP"}},
        {"dspConfig",
         "qConfig",
         nullptr,
         Fields::AsReturned,
         {"CODIGO", "V_MESA", "CTR_CAD_PORT", "CTR_CAD_PORT_AUTOMATICO", "CT_CARTAO",
          "CT_COBRAR_CONSUMA", "CT_MESA_INICIAL", "CT_MESA_FINAL", "ID_CAIXA"}},
    };
    return cases;
}

Names fieldNames(const json::value& packet) {
    Names names;
    for (const auto& f : packet.at("fields").as_array())
        names.emplace_back(f.at("name").as_string());
    return names;
}

class ProviderCatalogue : public ProviderTest {};

TEST_F(ProviderCatalogue, NamesEveryProviderOnce) {
    Names fromCatalogue;
    for (const auto& c : catalogue())
        fromCatalogue.push_back(c.provider);
    Names fromTable;
    for (const auto& d : session::providerDefinitions())
        fromTable.push_back(d.name);
    std::sort(fromCatalogue.begin(), fromCatalogue.end());
    std::sort(fromTable.begin(), fromTable.end());
    EXPECT_EQ(fromTable, fromCatalogue);
}

TEST_F(ProviderCatalogue, EachProviderReadsItsDataSetWithItsStatementParametersAndFields) {
    for (const auto& c : catalogue()) {
        SCOPED_TRACE(c.provider);
        const auto& definitions = session::providerDefinitions();
        const auto definition = std::find_if(definitions.begin(), definitions.end(),
                                             [&](const auto& d) { return d.name == c.provider; });
        ASSERT_NE(definition, definitions.end());
        EXPECT_EQ(definition->dataSet, c.dataSet);

        if (c.kind == Fields::NoDataSet) {
            EXPECT_EQ(failure("AS_GetParams", {json::string(c.provider), nullptr}),
                      "Missing DataSet property");
            continue;
        }
        EXPECT_EQ(call("AS_GetParams", {json::string(c.provider), nullptr}), c.params);
        if (c.kind == Fields::NoRows) {
            EXPECT_EQ(failure("AS_GetRecords",
                              {json::string(c.provider), -1, nullptr, 1, "", nullptr, nullptr}),
                      c.error);
            continue;
        }
        const Records records = getRecords(c.provider, -1, 1, nullptr, c.ownerData);
        EXPECT_EQ(fieldNames(records.packet), c.fields);
        // A declared list holds whatever the table gains; the others follow the database.
        EXPECT_EQ(db::queryContract(c.dataSet).fields.has_value(), c.kind == Fields::Declared);
    }
}

} // namespace
} // namespace zelta::tests
