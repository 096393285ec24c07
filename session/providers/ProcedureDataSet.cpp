#include "session/providers/ProcedureDataSet.h"

#include "session/InvalidParams.h"

#include <stdexcept>

namespace zelta::session::providers {

void ProcedureDataSet::open(firebird::Transaction*) {
    // Running the procedure to find that it returns no rows would add an item as a side effect
    // of a call that then fails.
    throw std::runtime_error("Cursor not returned from Query");
}

void ProcedureDataSet::execute() {
    try {
        procedure_.execute();
    } catch (const firebird::ValueOutOfRange& e) {
        throw invalidParams(e, procedure_.inputName(e.index()));
    }
}

} // namespace zelta::session::providers
