/*
 * Opens the database attachment lazily and drops it when it breaks. attachment() first takes a
 * turn when a DatabaseTurns is set, then calls attach(), which runs the before-connect step,
 * builds the settings from params_ and reports the result. drop() releases every registered
 * Dependant before resetting the attachment. markCall() and untouchedSince() compare the
 * attachment count and execution count so that run() retries only harmless failures. Dependants
 * add themselves on construction and remove themselves on destruction. canceller_ is the only
 * state other threads reach, always under cancelMutex_.
 */
#include "session/DatabaseConnection.h"

#include "text/Case.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace zelta::session {

namespace {

// Scans the lines in order, and the first whose text before the first '=' matches the name,
// ignoring case, wins. It returns the rest after that '=': "password=a=b" gives "a=b" for
// "Password". Lines without '=' are skipped. "Database=" gives an engaged empty string.
std::optional<std::string> lookup(const std::vector<std::string>& params, std::string_view name) {
    for (const auto& line : params) {
        auto eq = line.find('=');
        if (eq != std::string::npos &&
            text::equalsIgnoringCase(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return std::nullopt;
}

// A null listener is skipped, and anything the report throws is swallowed, so a failing listener
// never changes what attach() or drop() does.
template <class Report> void notify(DatabaseEvents* events, Report&& report) noexcept {
    if (!events)
        return;
    try {
        report(*events);
    } catch (...) {
    }
}

} // namespace

DatabaseConnection::DatabaseConnection(std::function<void()> beforeConnect, DatabaseEvents* events,
                                       std::shared_ptr<DatabaseTurns> turns)
    : beforeConnect_(std::move(beforeConnect)), events_(events), turns_(std::move(turns)) {}

// Every dependant belongs to the module, which destroys them before its connection.
DatabaseConnection::~DatabaseConnection() = default;

firebird::Attachment& DatabaseConnection::attachment() {
    // The turn is taken before attaching, so a connect counts against the limit too. The turn
    // stays in turn_ until endCall().
    if (turns_ && !turn_)
        turn_.emplace(turns_->take());
    if (!attachment_)
        attach();
    return *attachment_;
}

void DatabaseConnection::attach() {
    // Runs before the settings are read, so it can rewrite params_ for this very connect.
    if (beforeConnect_)
        beforeConnect_();
    const firebird::AttachmentParams params = attachmentParams(params_);
    try {
        attachment_ = std::make_unique<firebird::Attachment>(params);
    } catch (const std::exception& failure) {
        // attachment_ stays null and attachments_ unchanged, so the next attachment() tries a
        // fresh connect.
        notify(events_,
               [&](DatabaseEvents& e) { e.attachFailed(params.database, failure.what()); });
        throw;
    }
    // Kept because params is local and drop() still needs the name for attachmentLost.
    database_ = params.database;
    {
        std::lock_guard lock(cancelMutex_);
        canceller_ = attachment_->canceller();
    }
    notify(events_, [&](DatabaseEvents& e) {
        // A count above zero means an earlier attachment of this connection existed.
        if (attachments_ > 0)
            e.reattached(params.database);
        else
            e.attached(params.database);
    });
    // Counted after the report, so the first attach reports attached and is then numbered 1 in
    // each Mark.
    ++attachments_;
}

void DatabaseConnection::drop(const firebird::DatabaseError& error) {
    // A connect that failed on the network has lost nothing: its failure is reported as such.
    if (!attachment_)
        return;
    // The dependants go first because their statements and cursors belong to the attachment about
    // to be reset.
    for (Dependant* d : dependants_)
        d->release_();
    {
        std::lock_guard lock(cancelMutex_);
        // Cleared before the reset so that a concurrent cancel() does not reach an attachment
        // being destroyed.
        canceller_ = {};
    }
    // Detaching a broken attachment fails; its handle is released all the same.
    attachment_.reset();
    notify(events_, [&](DatabaseEvents& e) { e.attachmentLost(database_, error.what()); });
}

void DatabaseConnection::cancel() const noexcept {
    std::lock_guard lock(cancelMutex_);
    canceller_.cancel();
}

// A closed connection yields {0, 0}, which untouchedSince() never accepts.
DatabaseConnection::Mark DatabaseConnection::markCall() const {
    if (!attachment_)
        return {};
    return {attachments_, attachment_->executions()};
}

bool DatabaseConnection::untouchedSince(const Mark& mark) const {
    // With mark {2, 7}, a prepare that failed before executing anything leaves 2 and 7, so this
    // gives true. A reattach during the call makes attachments_ 3, so it gives false.
    return mark.attachment != 0 && attachment_ && mark.attachment == attachments_ &&
           attachment_->executions() == mark.executions;
}

DatabaseConnection::Dependant::Dependant(DatabaseConnection& connection,
                                         std::function<void()> release)
    : connection_(connection), release_(std::move(release)) {
    connection_.dependants_.push_back(this);
}

DatabaseConnection::Dependant::~Dependant() {
    std::erase(connection_.dependants_, this);
}

firebird::AttachmentParams
DatabaseConnection::attachmentParams(const std::vector<std::string>& params) {
    firebird::AttachmentParams result;
    // A missing name gives an empty string.
    result.database = lookup(params, "Database").value_or("");
    result.user = lookup(params, "User_Name").value_or("");
    result.password = lookup(params, "Password").value_or("");
    // The list names only the placeholder role "RoleName", and nothing this server runs
    // depends on a role: the attachment goes without one.
    if (auto dialect = lookup(params, "SQLDialect")) {
        int value = 0;
        // Only a whole decimal number is taken: "3" sets 3, while "3x", "", " 3" or an overflowing
        // value leave sqlDialect at its default.
        auto [end, ec] = std::from_chars(dialect->data(), dialect->data() + dialect->size(), value);
        if (ec == std::errc{} && end == dialect->data() + dialect->size())
            result.sqlDialect = value;
    }
    return result;
}

} // namespace zelta::session
