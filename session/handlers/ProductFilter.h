#pragma once
// The product filter of dspAux (dspAuxBeforeGetRecords, also bound to dspPDA and dspConfig):
// owner data [code, anything, name prefix] becomes the product query of qryAux. The code and
// the prefix are bound as parameters, never written into the statement: a quote in either
// finds nothing or what it says, and so does a value longer than its column (the query widens
// its markers, SqlText.h). The prefix is bound followed by "%", so a "%" or "_" that the
// terminal sends still acts as a LIKE wildcard.

#include "db/Contract.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zelta::session::providers {
class QueryDataSet;
}

namespace zelta::session::handlers {

struct ProductQuery {
    std::vector<std::string> lines; // "SELECT * FROM ESTOQUE", then the filter line
    db::ParamList params;           // the code, then the prefix pattern, as far as given
};

// Empty values add no condition.
ProductQuery productQuery(std::string_view code, std::string_view namePrefix);

// Rewrites qryAux when the owner data has three elements; leaves it as it is otherwise. The
// owner data is not changed. Throws for elements 0 and 2 that have no text (OwnerData.h);
// qryAux then keeps its statement.
void dspAuxBeforeGetRecords(providers::QueryDataSet& qryAux, const boost::json::value& ownerData);

} // namespace zelta::session::handlers
