#include "firebird/Status.h"

#include "firebird/ClientLibrary.h"
#include "text/Utf8.h"

#include "firebird/TextCodec.h"

#include <ibase.h>

#include <algorithm>

#include <vector>

namespace zelta::firebird {

CheckedStatus::CheckedStatus() : BaseStatusWrapper(master()->getStatus()) {}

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

Status::Status() : status_(master()->getStatus()), wrapper_(status_) {}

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
    auto* util = master()->getUtilInterface();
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
    firebird::sqlState(sqlState, vector);
    return DatabaseError(message, sqlState, sqlCode(vector), errorCodes(vector));
}

std::vector<long> errorCodes(const ISC_STATUS* vector) {
    // Each entry is a kind and its value (a counted string: a kind, a length and a pointer),
    // up to isc_arg_end.
    std::vector<long> codes;
    for (const ISC_STATUS* p = vector; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds)
            codes.push_back(static_cast<long>(*p));
        p += kind == isc_arg_cstring ? 2 : 1;
    }
    return codes;
}

bool DatabaseError::attachmentLost() const noexcept {
    // The network's errors, the server's or the database's shutdown, an attachment ended from
    // outside (deleted from MON$ATTACHMENTS), and the handle these leave behind.
    static constexpr long lost[] = {
        isc_network_error, isc_net_read_err,        isc_net_write_err,
        isc_conn_lost,     isc_lost_db_connection,  isc_shutdown,
        isc_att_shutdown,  isc_net_server_shutdown, isc_bad_db_handle,
    };
    return std::ranges::any_of(codes_,
                               [](long code) { return std::ranges::count(lost, code) > 0; });
}

} // namespace zelta::firebird
