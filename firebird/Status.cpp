#include "firebird/Status.h"

#include "firebird/TextCodec.h"
#include "text/Utf8.h"

#include <ibase.h>

#include <algorithm>

#include <vector>

namespace zelta::firebird {

CheckedStatus::CheckedStatus()
    : BaseStatusWrapper(Firebird::fb_get_master_interface()->getStatus()) {}

CheckedStatus::~CheckedStatus() {
    status->dispose();
}

void CheckedStatus::checkException(CheckedStatus* status) {
    if (!status->isDirty() || !(status->getState() & Firebird::IStatus::STATE_ERRORS))
        return;
    DatabaseError error = toDatabaseError(status);
    status->clearException();
    throw error;
}

Status::Status() : status_(Firebird::fb_get_master_interface()->getStatus()), wrapper_(status_) {}

Status::~Status() {
    status_->dispose();
}

void Status::check() {
    if (!wrapper_.hasData())
        return;
    DatabaseError error = toDatabaseError(&wrapper_);
    wrapper_.init();
    throw error;
}

DatabaseError toDatabaseError(Firebird::IStatus* status) {
    std::vector<char> buffer(4096);
    auto* util = Firebird::fb_get_master_interface()->getUtilInterface();
    const unsigned length =
        util->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), status);
    std::string message(buffer.data(), std::min<std::size_t>(length, buffer.size()));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    // Values quoted in the message (an exception's text, a string that failed to convert)
    // arrive in the database's code page: make the whole message UTF-8.
    if (!text::isValidUtf8(message))
        message = TextCodec().fromDatabase(message);

    const ISC_STATUS* vector = status->getErrors();
    char sqlState[6] = {};
    fb_sqlstate(sqlState, vector);
    const long gdsCode = vector[0] == isc_arg_gds ? static_cast<long>(vector[1]) : 0;
    return DatabaseError(message, sqlState, static_cast<int>(isc_sqlcode(vector)), gdsCode);
}

} // namespace zelta::firebird
