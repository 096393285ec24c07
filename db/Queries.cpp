/*
 * Builds the session module's query contracts and whole-table field lists as data, from small
 * helpers that fill FieldDecl and Param. The table field lists come from functions that both the
 * query list and the public accessors call, so each keeps its own copy made from one definition.
 * Every public accessor keeps its result in a function-local static built on the first call and
 * returns a reference to it, so nothing is rebuilt afterwards. queryContract searches the list
 * that queryContracts builds.
 */
#include "db/Queries.h"

#include <stdexcept>

namespace zelta::db {

namespace {

// Names the required flag at call sites, so integer("CODIGO", Req) reads as a required field
// rather than a bare true.
constexpr bool Req = true;

// Each helper fills FieldDecl in its declaration order (name, kind, width, precision, scale,
// required, fixed) and leaves unused dimensions at 0, so integer, date, time and float fields
// carry no width.
FieldDecl integer(std::string name, bool required = false) {
    return {std::move(name), FieldKind::Integer, 0, 0, 0, required, false};
}
FieldDecl text(std::string name, int width, bool required = false) {
    return {std::move(name), FieldKind::String, width, 0, 0, required, false};
}
// Differs from text only in setting fixed, so a fixed-length char column such as EM_FALTA is
// declared apart from a varchar of the same width.
FieldDecl fixedChar(std::string name, int width, bool required = false) {
    return {std::move(name), FieldKind::String, width, 0, 0, required, true};
}
// Every decimal field the server declares has precision 18.
FieldDecl dec(std::string name, int scale, bool required = false) {
    return {std::move(name), FieldKind::Decimal, 0, 18, scale, required, false};
}
FieldDecl dateField(std::string name, bool required = false) {
    return {std::move(name), FieldKind::Date, 0, 0, 0, required, false};
}
FieldDecl timeField(std::string name, bool required = false) {
    return {std::move(name), FieldKind::Time, 0, 0, 0, required, false};
}
FieldDecl floatField(std::string name, bool required = false) {
    return {std::move(name), FieldKind::Float, 0, 0, 0, required, false};
}
// Memo and blob fields take no required argument: they are always declared optional and without
// width.
FieldDecl memo(std::string name) {
    return {std::move(name), FieldKind::Memo, 0, 0, 0, false, false};
}
FieldDecl blob(std::string name) {
    return {std::move(name), FieldKind::Blob, 0, 0, 0, false, false};
}

// Every parameter built here is input-only; value defaults to Null, so the database receives SQL
// null until a caller sets one, and width stays 0 unless given, as for qPDA's IP (30).
Param param(std::string name, FieldKind type, firebird::Value value = firebird::Null{},
            int width = 0) {
    return {std::move(name), type, width, ParamDirection::Input, std::move(value)};
}

// ESTOQUE's fields in delivery order; called once for qEstoque's contract and once for
// estoqueFields, so a change here reaches both.
std::vector<FieldDecl> makeEstoque() {
    return {
        integer("CODIGO", Req),
        text("COD_ESTOQUE", 30),
        text("COD_BARRAS", 30),
        text("NOME", 150, Req),
        dateField("DATA_ATUALIZA", Req),
        text("OPERADOR", 150, Req),
        dec("QTDE_ESTOQUE_DEPOSITO", 3),
        dec("QTDE_ESTOQUE", 3),
        dec("QTDE_MINIMA", 3),
        text("UNIDADE_VENDA", 150),
        text("GRUPO", 150),
        text("SUBGRUPO", 150),
        text("PRODUTO_COMPOSTO", 1, Req),
        text("N_EXIBIR_CARDAPIO", 1, Req),
        dec("PRECO_VENDA", 2),
        dec("PRECO_BALCAO", 2),
        dec("PRECO_DELIVERY", 2),
        dec("PRECO_CNOTURNA", 2),
        dec("PRECO_HP_HOUR", 2),
        text("HAPPY_HOUR", 1),
        dec("PRECO_COMPRA", 2),
        text("FORNECEDOR", 150),
        dateField("ULTIMA_COMPRA"),
        text("LOCAL_IMPRESSAO", 1, Req),
        text("COMPRAR", 1, Req),
        dec("SUGESTAO", 3),
        dec("ENCOMENDADO", 3),
        dec("DESCONTO", 2),
        dec("DIVIDIDO_POR", 3),
        text("UNIDADE_COMPRA", 150),
        text("TECLA_TERMINAL_A", 1),
        text("TECLA_TERMINAL_B", 1),
        text("TECLA_TERMINAL_C", 1),
        text("PESAVEL", 1, Req),
        text("PROCESSADO", 1, Req),
        dec("IMPOSTO", 2),
        text("REFERENCIA", 150),
        dec("PESO_LIQUIDO", 3),
        text("AUDITORIA", 1, Req),
        text("COBRAR_SERVICO", 1, Req),
        text("COBRAR_CONSUMACAO", 1, Req),
        text("FATOR", 1),
        dec("FATOR_CONVERT", 3),
        dec("PONTOS", 3),
        text("TRIBUTO", 5),
        text("CG", 1, Req),
        text("SETOR", 150),
        text("VALIDADE1", 150),
        text("VALIDADE2", 150),
        text("RECEITA", 150),
        dec("CREDITOS", 2),
        integer("LOJA"),
        integer("CREDITO_VENDA"),
        integer("DEBITO_VENDA"),
        integer("CREDITO_COMPRA"),
        integer("DEBITO_COMPRA"),
        integer("CREDITO_ESTOQUE"),
        integer("DEBITO_ESTOQUE"),
        integer("CREDITO_INVENTARIO"),
        integer("DEBITO_INVENTARIO"),
        text("VENDEFRAC", 1),
        dec("ESTOQUE_INICIAL", 3),
        text("COMISSIONADO", 1),
        text("INCENTIVO", 1),
        dec("VALOR_INCENTIVO", 2),
        dec("PERCE_INCENTIVO", 2),
        text("FICHA", 1),
        text("INVENTARIO", 1),
        text("COD_BAR", 1),
        dec("QTDE_BAR", 3),
        text("HORA_BOLICHE", 1),
        dec("VALOR_EQUIVALENTE", 2),
        text("TEM_DESC_MAX", 1),
        dec("DESC_MAX", 2),
        text("VENDER_POR_VALOR", 1),
        text("SUPERVISIONADO", 1),
        fixedChar("EM_FALTA", 1),
        fixedChar("PORTARIA", 1),
        fixedChar("PRODUCAO", 1),
        dec("COMISSAO_PROD", 2),
        dec("QTDE_TARA", 3),
        dec("ACRECIMO", 2),
        text("MUDA_QTD", 1),
        integer("QTD_INGREDIENTE"),
        integer("QTD_ACOMPANHA"),
        integer("QTD_OBSERVACAO"),
        text("NCM", 10),
        text("EAN_TRIB", 20),
        text("ST_CRT", 4),
        text("CFOP", 4),
        floatField("ICMS"),
        floatField("IPI"),
        floatField("PIS"),
        floatField("COFINS"),
        text("TIPO_SERVICO", 1),
        text("EXTERNO", 20),
        text("PROMOCIONAL", 1),
        text("PROMOCIONAL_DESCRICAO", 30),
        integer("COD_SINTETICA"),
        text("NOME_SINTETICA", 150),
        integer("COD_ANALITICA"),
        text("NOME_ANALITICA", 150),
        text("NOME_REDUZIDO", 20),
        blob("IMG_TOUCH"),
        integer("ID_CLASSES"),
        text("CLASSE_DESCRICAO", 150),
    };
}

// MESAS_ABERTAS's fields in delivery order, shared the same way by qMesas and mesasAbertasFields.
std::vector<FieldDecl> makeMesasAbertas() {
    return {
        integer("CODIGO", Req),
        integer("CUPOM_DIARIO"),
        integer("COD_CAIXA"),
        integer("COD_ATENDENTE"),
        text("ATENDENTE", 150),
        text("MESA_CARTAO", 150, Req),
        integer("COD_CLIENTE"),
        text("NOME_CLIENTE", 150),
        text("RG_CLIENTE", 20),
        text("CPF_CLIENTE", 20),
        dateField("NASC_CLIENTE"),
        text("FONE_CLIENTE", 15),
        text("ENDE_CLIENTE", 150),
        text("HOMEM", 1),
        text("VIP", 1),
        text("COBRAR_CONSUMA", 1),
        dec("VALOR_CONSUMA", 2),
        dateField("DATA_ABERTURA"),
        timeField("HORA_ABERTURA"),
        dateField("DATA_FECHA"),
        timeField("HORA_FECHA"),
        timeField("PERMANENCIA"),
        dec("SUBTOTAL", 2),
        dec("PER_DESCONTO", 2),
        dec("DESCONTO", 2),
        dec("PARCIAL", 2),
        dec("SERVICO", 2),
        dec("SALDO", 2),
        integer("PESSOAS"),
        dec("VALOR_PESSOA", 2),
        text("TIPO", 1),
        text("STATUS", 1, Req),
        text("RECEBIDO", 1),
        text("SEM_SERVICO", 1),
        timeField("GATILHO_RECEBER"),
        timeField("TEMPO_RECEBER"),
        integer("COD_CARTAO"),
        text("ANTECIPADA", 1),
        text("ENTREGA_TAG", 1),
        dec("TARA", 3),
        integer("QTDE_AGRUPADAS"),
        timeField("ULTIMO_LANCAMENTO"),
        text("CANCELADO", 1),
        integer("COD_ATENDENTE_CONTA"),
        text("NOME_ATENDENTE_CONTA", 150),
        fixedChar("F5", 1),
        integer("PROMOTER_CODIGO"),
        text("PROMOTER_NOME", 150),
        text("PROTOCOLO", 30),
        text("RECIBO", 30),
        text("NFCE_XML", 44),
        fixedChar("CANCEL", 1),
        memo("OBS_NFCE"),
        integer("NR_NFCE"),
        fixedChar("EMAIL_ENVIADO", 1),
    };
}

// OBSERVACOES's fields, shared by qObservacoes and observacoesFields.
std::vector<FieldDecl> makeObservacoes() {
    return {
        integer("CODIGO", Req),
        integer("COD_OBS"),
        text("OBSERVACOES", 150),
        text("OPERADOR", 150, Req),
        dateField("DATA_ATUALIZA", Req),
        text("TECLA", 1),
        text("GRUPO", 150),
    };
}

// TOUCH_CLASSES's fields, shared by qClasses and touchClassesFields.
std::vector<FieldDecl> makeTouchClasses() {
    return {integer("ID", Req), text("TIPO", 1), text("DESCRICAO", 80)};
}

// Items of an open table as both item queries deliver them (MESAS_ITENS types).
std::vector<FieldDecl> itemFields(bool withServico) {
    std::vector<FieldDecl> fields{
        text("COD_PRODUTO", 30), text("DESCRICAO", 150), text("UNIDADE", 20), dec("QUANTIDADE", 3),
        dec("UNITARIO", 2),      dec("TOTAL", 2),        text("OBS", 400),
    };
    // qMesasI passes true and QDatItens false, so only the grouped query delivers SERVICO,
    // appended as the eighth field.
    if (withServico) {
        fields.push_back(dec("SERVICO", 2));
    }
    return fields;
}

} // namespace

// Splices marker in verbatim, without quoting, so it must be a parameter marker: nameLike(":NM")
// yields the cast-and-collate expression ending in like upper( :NM ), which qEstoque appends after
// its and.
std::string nameLike(std::string_view marker) {
    return "upper( cast( NOME as varchar(150) character set WIN1252 ) ) collate WIN_PTBR like "
           "upper( " +
           std::string(marker) + " )";
}

namespace {

// Push order is the order queryContracts reports; names are later compared case-sensitively, so
// QDatItens must be looked up with its capital Q.
std::vector<QueryContract> makeQueries() {
    std::vector<QueryContract> q;
    q.push_back(
        {"qObservacoes", {"select * from OBSERVACOES"}, {}, makeObservacoes(), "OBSERVACOES", {}});
    // Set per call by the product filter; one empty line until then.
    q.push_back({"qryAux", {""}, {}, std::nullopt, "ESTOQUE", {}});
    // The only query that reads no index definitions.
    q.push_back({"qClasses", {"SELECT * FROM TOUCH_CLASSES"}, {}, makeTouchClasses(), "", {}});
    // Sums QUANTIDADE, TOTAL and SERVICO over items sharing product, description, unit, unit price
    // and note, so two identical launches of one product come back as a single row; its marker
    // defaults to Null, unlike QDatItens's 0.
    q.push_back({"qMesasI",
                 {"SELECT COD_PRODUTO, ", "       DESCRICAO,", "       UNIDADE,",
                  "       SUM(QUANTIDADE) as QUANTIDADE,", "       UNITARIO,",
                  "       SUM(TOTAL) as TOTAL,", "       SUM(SERVICO) as SERVICO,", "       OBS",
                  "  FROM MESAS_ITENS", " WHERE MESAS_ITENS.COD_MESAS_ABERTAS = :COD_MESAS_ABERTAS",
                  "GROUP BY COD_PRODUTO, DESCRICAO, UNIDADE, UNITARIO, OBS"},
                 {param("COD_MESAS_ABERTAS", FieldKind::Integer)},
                 itemFields(true), // OBS before SERVICO, as declared
                 "MESAS_ITENS",
                 {}});
    // Both markers default to Null, and a comparison with SQL null matches no row, so RECEBIDO and
    // MESA_CARTAO must both be set before this finds a table.
    q.push_back({"qMesas",
                 {"SELECT *", "  FROM Mesas_Abertas",
                  " WHERE RECEBIDO=:RECEBIDO AND  MESA_CARTAO=:MESA_CARTAO "},
                 {param("RECEBIDO", FieldKind::String), param("MESA_CARTAO", FieldKind::String)},
                 makeMesasAbertas(),
                 "MESAS_ABERTAS",
                 {}});
    // Only the four declared fields are delivered though SELECT* returns every column; COD_FUNC
    // defaults to 0 while SENHA starts as Null.
    q.push_back({"qFuncionarios",
                 {"SELECT* FROM FUNCIONARIOS", "WHERE  SENHA=:SENHA and COD_FUNC=:COD_FUNC"},
                 {param("SENHA", FieldKind::String),
                  param("COD_FUNC", FieldKind::Integer, std::int64_t{0})},
                 std::vector<FieldDecl>{text("NOME", 150, Req), text("SENHA", 10),
                                        integer("CODIGO", Req), integer("COD_FUNC")},
                 "FUNCIONARIOS",
                 {}});
    // The two empty trailing lines are kept: under statementText each becomes a bare CR LF, so the
    // text ends in three CR LF pairs after the COD_ESTOQUE condition.
    q.push_back({"qProdutos",
                 {"select COD_ESTOQUE,", "       NOME,", "       PRECO_VENDA", "  from ESTOQUE",
                  " where N_EXIBIR_CARDAPIO <> 'S'", "   and COD_ESTOQUE=:COD_ESTOQUE", "", ""},
                 {param("COD_ESTOQUE", FieldKind::String)},
                 std::vector<FieldDecl>{text("COD_ESTOQUE", 30), text("NOME", 150, Req),
                                        dec("PRECO_VENDA", 2)},
                 "ESTOQUE",
                 {}});
    // Keeps only products shown on the menu, with a positive price and a name matching :NM;
    // orderBy repeats the ORDER BY column so NOME gives the default record order.
    q.push_back({"qEstoque",
                 {"SELECT *", "  FROM ESTOQUE", " Where N_EXIBIR_CARDAPIO <> 'S'",
                  "   and PRECO_VENDA > 0", "   and " + nameLike(":NM"), "order by NOME"},
                 {param("NM", FieldKind::String)},
                 makeEstoque(),
                 "ESTOQUE",
                 {"NOME"}});
    // Selects every MESAS_ITENS column, yet delivers only the item fields without SERVICO; its
    // marker defaults to 0.
    q.push_back({"QDatItens",
                 {"SELECT MESAS_ITENS.*", "  FROM MESAS_ITENS",
                  " WHERE MESAS_ITENS.COD_MESAS_ABERTAS = :COD_MESAS_ABERTAS"},
                 {param("COD_MESAS_ABERTAS", FieldKind::Integer, std::int64_t{0})},
                 itemFields(false),
                 "MESAS_ITENS",
                 {}});
    // With no declared fields the packet carries PDA_ATIVO's columns as the database describes
    // them.
    q.push_back(
        {"qPDA",
         {"Select *", "  from PDA_ATIVO", " Where NR = :NR", "   and IP = :IP"},
         {param("NR", FieldKind::Integer), param("IP", FieldKind::String, firebird::Null{}, 30)},
         std::nullopt,
         "PDA_ATIVO",
         {}});
    // Returns at most one row, with each flag defaulting to 'N' and the table bounds to 0 when
    // null; ID_CAIXA is the code of one ABERT_CAIXA row with STATUS 'A', or -1 when there is none.
    q.push_back({"qConfig",
                 {"SELECT FIRST 1", "       CODIGO,", "       COALESCE(V_MESA,'N') as V_MESA,",
                  "       COALESCE(CTR_CAD_PORT,'N') as CTR_CAD_PORT,",
                  "       COALESCE(CTR_CAD_PORT_AUTOMATICO,'N') as CTR_CAD_PORT_AUTOMATICO,",
                  "       COALESCE(CT_CARTAO,'N') as CT_CARTAO,",
                  "       COALESCE(CT_COBRAR_CONSUMA,'N') as CT_COBRAR_CONSUMA,",
                  "       COALESCE(CT_MESA_INICIAL,0) as CT_MESA_INICIAL,",
                  "       COALESCE(CT_MESA_FINAL,0) as CT_MESA_FINAL,",
                  "       COALESCE( (SELECT FIRST 1 CODIGO FROM ABERT_CAIXA WHERE STATUS='A'),-1) "
                  "AS ID_CAIXA",
                  "  FROM CONFIG"},
                 {},
                 std::nullopt,
                 "CONFIG",
                 {}});
    return q;
}

} // namespace

// Built on the first call and kept for the program's life, so the returned reference stays valid
// and later calls return the same vector.
const std::vector<FieldDecl>& estoqueFields() {
    static const std::vector<FieldDecl> fields = makeEstoque();
    return fields;
}
const std::vector<FieldDecl>& mesasAbertasFields() {
    static const std::vector<FieldDecl> fields = makeMesasAbertas();
    return fields;
}
const std::vector<FieldDecl>& observacoesFields() {
    static const std::vector<FieldDecl> fields = makeObservacoes();
    return fields;
}
const std::vector<FieldDecl>& touchClassesFields() {
    static const std::vector<FieldDecl> fields = makeTouchClasses();
    return fields;
}

// Built once on first use; C++ initialises a function-local static only once even when first calls
// race, so every caller shares one list.
const std::vector<QueryContract>& queryContracts() {
    static const std::vector<QueryContract> queries = makeQueries();
    return queries;
}

// Linear scan with an exact, case-sensitive match that returns the first hit:
// queryContract("qEstoque") finds the ESTOQUE search, while "qestoque" throws with that name in
// the message.
const QueryContract& queryContract(std::string_view name) {
    for (const auto& q : queryContracts()) {
        if (q.name == name) {
            return q;
        }
    }
    throw std::out_of_range("No query named " + std::string(name));
}

} // namespace zelta::db
