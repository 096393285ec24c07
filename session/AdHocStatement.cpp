#include "session/AdHocStatement.h"

#include "session/Connection.h"

namespace zelta::session {

std::string AdHocStatement::text() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void AdHocStatement::execute(const std::vector<firebird::Value>& values) {
    prepared().execute(values);
}

void AdHocStatement::execute(firebird::Transaction& tx,
                             const std::vector<firebird::Value>& values) {
    prepared().execute(tx, values);
}

firebird::Statement& AdHocStatement::prepared() {
    auto& attachment = connection_.attachment();
    auto sql = text();
    if (!statement_ || sql != preparedText_) {
        statement_.reset();
        statement_.emplace(attachment.prepare(sql));
        preparedText_ = std::move(sql);
    }
    return *statement_;
}

} // namespace zelta::session
