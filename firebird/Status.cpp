#include "firebird/Status.h"

#include "firebird/ClientLibrary.h"
#include "firebird/TextCodec.h"
#include "text/Utf8.h"

#include <algorithm>
#include <vector>

namespace zelta::firebird {

void Status::check() const {
    if (failed())
        throw toDatabaseError(vector_);
}

DatabaseError toDatabaseError(const ISC_STATUS* vector) {
    // The lines of the status, as Firebird's own tools print them: each after the first starts
    // with "-".
    std::string message;
    std::vector<char> line(1024);
    const ISC_STATUS* at = vector;
    while (client().interpret(line.data(), static_cast<unsigned>(line.size()), &at) > 0) {
        if (!message.empty())
            message += "\n-";
        message += line.data();
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    // Values quoted in the message (an exception's text, a string that failed to convert)
    // arrive in the database's code page: make the whole message UTF-8.
    if (!text::isValidUtf8(message))
        message = TextCodec().fromDatabase(message);

    char sqlState[6] = {};
    client().sqlState(sqlState, vector);
    return DatabaseError(message, sqlState, static_cast<int>(client().sqlCode(vector)),
                         errorCodes(vector));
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
