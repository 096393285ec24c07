#include "session/providers/QueryDataSet.h"

#include "session/DatabaseConnection.h"
#include "session/providers/SqlText.h"

#include <stdexcept>

namespace zelta::session::providers {

QueryDataSet::QueryDataSet(DatabaseConnection& connection, const db::QueryContract& contract)
    : connection_(connection), contract_(contract), lines_(contract.lines),
      params_(contract.params) {}

QueryDataSet::~QueryDataSet() = default;

void QueryDataSet::setStatement(std::vector<std::string> lines, db::ParamList params) {
    close();
    if (lines != lines_) {
        layout_.reset();
        statement_.reset();
        lines_ = std::move(lines);
    }
    params_ = std::move(params);
}

void QueryDataSet::close() {
    cursor_.reset();
}

firebird::Statement& QueryDataSet::prepared() {
    if (!statement_) {
        auto statement =
            connection_.attachment().prepare(withPositionalMarkers(statementText(lines_)));
        auto layout = layoutFor(statement.columns(), contract_.fields);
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
    for (std::size_t i = 0; i < markers && i < params_.size(); ++i) {
        values.push_back(params_[i].value);
    }
    return values;
}

void QueryDataSet::open(firebird::Transaction* tx) {
    close();
    auto& statement = prepared();
    const auto values = boundValues(statement);
    cursor_.emplace(tx ? statement.open(*tx, values) : statement.open(values));
}

const std::vector<db::FieldDecl>& QueryDataSet::fields() const {
    static const std::vector<db::FieldDecl> none;
    return layout_ ? layout_->fields : none;
}

std::optional<Row> QueryDataSet::next() {
    if (!cursor_) {
        return std::nullopt;
    }
    auto raw = cursor_->next();
    if (!raw || !contract_.fields) {
        return raw;
    }
    Row row;
    row.reserve(layout_->columns.size());
    for (std::size_t column : layout_->columns) {
        row.push_back(std::move((*raw)[column]));
    }
    return row;
}

PacketKeys QueryDataSet::packetKeys() {
    if (contract_.keyTable.empty()) {
        return {};
    }
    if (!indexKeys_) {
        indexKeys_ = readIndexKeys(connection_.attachment(), contract_.keyTable);
    }
    return providers::packetKeys(*indexKeys_, contract_.orderBy, fields());
}

void QueryDataSet::execute() {
    open();
    close();
}

} // namespace zelta::session::providers
