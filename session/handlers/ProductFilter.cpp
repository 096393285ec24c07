/*
 * Builds the product query from a code and a name prefix, and installs it in qryAux when the owner
 * data has three elements. Each given value adds one WHERE condition and one bound parameter, in
 * the same order. The statement is set only after both elements convert.
 */
#include "session/handlers/ProductFilter.h"

#include "db/Queries.h"
#include "session/handlers/OwnerData.h"
#include "session/providers/QueryDataSet.h"

namespace zelta::session::handlers {

namespace {
void addCondition(std::string& filter, std::string_view condition) {
    // The first condition opens with WHERE and later ones join with AND: a code and a prefix give
    // "WHERE (COD_ESTOQUE = :COD_ESTOQUE) AND (...)", and neither leaves the filter line empty.
    filter += filter.empty() ? "WHERE" : " AND";
    filter += " (";
    filter += condition;
    filter += ")";
}
} // namespace

ProductQuery productQuery(std::string_view code, std::string_view namePrefix) {
    ProductQuery query;
    std::string filter;
    if (!code.empty()) {
        addCondition(filter, "COD_ESTOQUE = :COD_ESTOQUE");
        query.params.push_back({"COD_ESTOQUE", db::FieldKind::String, 0, db::ParamDirection::Input,
                                std::string(code)});
    }
    if (!namePrefix.empty()) {
        addCondition(filter, db::nameLike(":NOME"));
        // A prefix "CAF" is bound as "CAF%".
        query.params.push_back({"NOME", db::FieldKind::String, 0, db::ParamDirection::Input,
                                std::string(namePrefix) + "%"});
    }
    query.lines = {"SELECT * FROM ESTOQUE", filter};
    return query;
}

void dspAuxBeforeGetRecords(providers::QueryDataSet& qryAux, const boost::json::value& ownerData) {
    const auto* elements = threeElements(ownerData);
    if (!elements) {
        return;
    }
    const std::string code = elementText(*elements, 0);
    // Element 1 is read and not used: any value, null included, will do.
    const std::string prefix = elementText(*elements, 2);
    auto query = productQuery(code, prefix);
    qryAux.setStatement(std::move(query.lines), std::move(query.params));
}

} // namespace zelta::session::handlers
