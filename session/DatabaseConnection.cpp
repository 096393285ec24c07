#include "session/DatabaseConnection.h"

#include "text/Case.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace zelta::session {

namespace {

std::optional<std::string> lookup(const std::vector<std::string>& params, std::string_view name) {
    for (const auto& line : params) {
        auto eq = line.find('=');
        if (eq != std::string::npos &&
            text::equalsIgnoringCase(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return std::nullopt;
}

} // namespace

DatabaseConnection::DatabaseConnection(std::function<void()> beforeConnect)
    : beforeConnect_(std::move(beforeConnect)) {}

DatabaseConnection::~DatabaseConnection() = default;

firebird::Attachment& DatabaseConnection::attachment() {
    if (!attachment_) {
        if (beforeConnect_)
            beforeConnect_();
        attachment_ = std::make_unique<firebird::Attachment>(attachmentParams(params_));
    }
    return *attachment_;
}

firebird::AttachmentParams
DatabaseConnection::attachmentParams(const std::vector<std::string>& params) {
    firebird::AttachmentParams result;
    result.database = lookup(params, "Database").value_or("");
    result.user = lookup(params, "User_Name").value_or("");
    result.password = lookup(params, "Password").value_or("");
    // The list names only the placeholder role "RoleName", and nothing this server runs
    // depends on a role: the attachment goes without one.
    if (auto dialect = lookup(params, "SQLDialect")) {
        int value = 0;
        auto [end, ec] = std::from_chars(dialect->data(), dialect->data() + dialect->size(), value);
        if (ec == std::errc{} && end == dialect->data() + dialect->size())
            result.sqlDialect = value;
    }
    return result;
}

} // namespace zelta::session
