/*
 * Runs a query contract's statement on the connection's attachment and hands out its rows.
 * setStatement swaps in new lines and parameters. prepared() prepares the text once, with markers
 * cast by the declared kinds, and works out which statement columns the declared fields take.
 * open() binds parameters by position and starts a cursor, and next() reorders each row through
 * that layout unless it takes every column in order. close() drops only the cursor; abandon(),
 * which the connection's drop hook calls, also drops statement and layout, so the next open
 * prepares again.
 */
#include "session/providers/QueryDataSet.h"

#include "protocol/Words.h"
#include "session/DatabaseConnection.h"
#include "session/InvalidParams.h"
#include "session/providers/SqlText.h"

#include <stdexcept>

namespace zelta::session::providers {

QueryDataSet::QueryDataSet(DatabaseConnection& connection, const db::QueryContract& contract)
    : connection_(connection), contract_(contract), lines_(contract.lines),
      declared_(contract.params), params_(contract.params) {}

QueryDataSet::~QueryDataSet() = default;

void QueryDataSet::setStatement(std::vector<std::string> lines, db::ParamList params) {
    // The cursor is dropped first, so no cursor outlives a statement that the lines below may
    // reset.
    close();
    // The markers' widths come from the declared kinds, so a change of kind prepares anew too.
    if (lines != lines_ || comparedMarkers(params) != comparedMarkers(declared_)) {
        layout_.reset();
        statement_.reset();
        lines_ = std::move(lines);
    }
    // declared_ follows the new parameters even when the prepared statement is kept.
    declared_ = params;
    params_ = std::move(params);
}

void QueryDataSet::close() {
    cursor_.reset();
    lost_ = false;
}

void QueryDataSet::abandon() {
    // Set only when a cursor was really open; once true it stays true until close() clears it.
    lost_ = lost_ || cursor_.has_value();
    cursor_.reset();
    layout_.reset();
    statement_.reset();
}

firebird::Statement& QueryDataSet::prepared() {
    auto& attachment = connection_.attachment(); // every run, for the call's turn
    // The statement and its layout are built together and reset together, so layout_ is set
    // whenever statement_ is.
    if (!statement_) {
        // The blank check runs only when a message was given with whenBlank; otherwise blank text
        // goes to prepare.
        if (!whenBlank_.empty() && isBlank(lines_)) {
            throw invalidParams(whenBlank_,
                                boost::json::object{{protocol::data::argument, "OwnerDataStream"}});
        }
        auto statement = attachment.prepare(
            withPositionalMarkers(statementText(lines_), comparedMarkers(declared_)));
        auto layout = layoutFor(statement.columns(), contract_.fields);
        // Example: with 3 statement columns, layout columns {0,1,2} give whole rows; {0,2} or
        // {1,0,2} do not, and next() copies columns one by one.
        wholeRows_ = layout.columns.size() == statement.columns().size();
        for (std::size_t i = 0; wholeRows_ && i < layout.columns.size(); ++i) {
            wholeRows_ = layout.columns[i] == i;
        }
        statement_.emplace(std::move(statement));
        layout_.emplace(std::move(layout));
    }
    return *statement_;
}

std::vector<firebird::Value> QueryDataSet::boundValues(const firebird::Statement& statement) const {
    // The n-th parameter goes to the n-th marker; markers without one get null.
    const std::size_t markers = statement.parameters().size();
    std::vector<firebird::Value> values;
    values.reserve(markers);
    // Stops at the shorter of markers and parameters: 3 markers with 2 parameters give 2 values,
    // and parameters beyond the markers are not sent.
    for (std::size_t i = 0; i < markers && i < params_.size(); ++i) {
        values.push_back(params_[i].value);
    }
    return values;
}

void QueryDataSet::open(firebird::Transaction* tx) {
    close();
    auto& statement = prepared();
    const auto values = boundValues(statement);
    try {
        // Without a transaction the one-argument open is used.
        cursor_.emplace(tx ? statement.open(*tx, values) : statement.open(values));
    } catch (const firebird::ValueOutOfRange& e) {
        // The error's index is a marker position; when it falls inside params_ the refusal names
        // that parameter, else it names none.
        if (e.index() < params_.size()) {
            throw invalidParams(e, params_[e.index()].name);
        }
        throw invalidParams(e);
    }
}

const std::vector<db::FieldDecl>& QueryDataSet::fields() const {
    static const std::vector<db::FieldDecl> none;
    // Empty before the first preparation and after abandon(), which drops the layout.
    return layout_ ? layout_->fields : none;
}

std::optional<Row> QueryDataSet::next() {
    if (!cursor_) {
        return std::nullopt;
    }
    connection_.attachment(); // a cursor an earlier call left open fetches in this call's turn
    auto raw = cursor_->next();
    // The raw row is returned as is at the end of the rows, when the contract declares no fields,
    // or when the layout takes every column in order.
    if (!raw || !contract_.fields || wholeRows_) {
        return raw;
    }
    Row row;
    row.reserve(layout_->columns.size());
    for (std::size_t column : layout_->columns) {
        // Each selected column is moved out of the raw row, which is dropped afterwards.
        row.push_back(std::move((*raw)[column]));
    }
    return row;
}

PacketKeys QueryDataSet::packetKeys() {
    // A contract without a key table gives no packet keys and reads nothing.
    if (contract_.keyTable.empty()) {
        return {};
    }
    // Read at most once per data set; abandon() does not clear them.
    if (!indexKeys_) {
        indexKeys_ = readIndexKeys(connection_.attachment(), contract_.keyTable);
    }
    return providers::packetKeys(*indexKeys_, contract_.orderBy, fields());
}

void QueryDataSet::execute() {
    // Runs the statement without fetching rows; close() also clears lost_.
    open();
    close();
}

} // namespace zelta::session::providers
