#pragma once
// The queries of the session module's data providers as data: statement lines, parameters
// with their defaults, the declared field list (or none), and where key fields and the
// default record order come from. One place; the providers only read it.

#include "db/Contract.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::db {

struct QueryContract {
    std::string name; // the data set's name, e.g. "qEstoque"
    // Statement lines as written; a named marker ":NAME" stands where a parameter goes.
    std::vector<std::string> lines;
    ParamList params; // in marker order, with their defaults
    // Fields delivered, in order, whatever the statement selects. None: every column of the
    // result, as the database describes it.
    std::optional<std::vector<FieldDecl>> fields;
    // The table whose primary key (else a unique index) names the key fields. Empty: the
    // packets carry no key fields and no default order.
    std::string keyTable;
    std::vector<std::string> orderBy; // the columns of the statement's ORDER BY clause
};

// The product searches' condition: a product's name LIKE the pattern at `marker` (":NM"),
// ignoring letter case and accents ("pao" finds "PÃO"). Both sides are upper-cased by the code
// page's letters, then compared in its Brazilian collation, which folds the accents (and, left
// alone, not the case of Œ, Š, Ž, Ÿ); so it finds all that upper( NOME ) like upper( :NM )
// found. The cast keeps it working where the column was made without a character set.
std::string nameLike(std::string_view marker);

// Every query of a session module, by its data set name.
const std::vector<QueryContract>& queryContracts();
// Throws std::out_of_range for a name that is not there.
const QueryContract& queryContract(std::string_view name);

// Declared field lists of whole tables, in the order the server delivers them.
const std::vector<FieldDecl>& estoqueFields();      // ESTOQUE, 106 fields
const std::vector<FieldDecl>& mesasAbertasFields(); // MESAS_ABERTAS, 55 fields
const std::vector<FieldDecl>& observacoesFields();  // OBSERVACOES
const std::vector<FieldDecl>& touchClassesFields(); // TOUCH_CLASSES

} // namespace zelta::db
