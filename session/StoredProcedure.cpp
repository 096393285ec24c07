/*
 * Turns the parameter list into EXECUTE PROCEDURE text and runs it: text() and inputs() walk the
 * list in one order, so marker n gets input n, and takeOutputs() copies the returned row into the
 * output parameters by position.
 */
#include "session/StoredProcedure.h"

#include "session/DatabaseConnection.h"

namespace zelta::session {

namespace {

// A direction other than Output counts as input, and one other than Input counts as output.
bool isInput(const db::Param& p) {
    return p.direction != db::ParamDirection::Output;
}
bool isOutput(const db::Param& p) {
    return p.direction != db::ParamDirection::Input;
}

} // namespace

std::string StoredProcedure::inputName(std::size_t marker) const {
    for (const auto& p : params_) {
        // Counts down over inputs only: marker 1 skips the first input and names the second.
        if (isInput(p) && marker-- == 0)
            return p.name;
    }
    return {};
}

std::string StoredProcedure::text() const {
    std::string text = "EXECUTE PROCEDURE " + name_;
    std::string markers;
    for (const auto& p : params_) {
        if (isInput(p))
            markers += markers.empty() ? "?" : ",?";
    }
    if (!markers.empty())
        text += "(" + markers + ")";
    return text;
}

void StoredProcedure::execute() {
    takeOutputs(prepared().execute(inputs()));
}

void StoredProcedure::execute(firebird::Transaction& tx) {
    takeOutputs(prepared().execute(tx, inputs()));
}

firebird::Statement& StoredProcedure::prepared() {
    auto& attachment = connection_.attachment();
    return statement_.get(attachment, text());
}

std::vector<firebird::Value> StoredProcedure::inputs() const {
    std::vector<firebird::Value> values;
    for (const auto& p : params_) {
        if (isInput(p))
            values.push_back(p.value);
    }
    return values;
}

void StoredProcedure::takeOutputs(const std::vector<firebird::Value>& row) {
    std::size_t next = 0;
    for (auto& p : params_) {
        // Outputs past the row's end keep their values; extra row values are dropped.
        if (isOutput(p) && next < row.size())
            p.value = row[next++];
    }
}

} // namespace zelta::session
