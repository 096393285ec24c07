#pragma once
// The loop a session's thread runs for its connection: read request lines, handle them one at
// a time in arrival order, write each reply with one write. Returns when the client leaves,
// the connection breaks, the server interrupts it (it stops, or a line did not come in time),
// or a line passes the size limit or the budget of partly received lines; returns the error
// that ended it (end of file when the client closed the connection, timed out when the
// connection timed out because the client vanished).

#include "server/LargeLineTurn.h"
#include "server/LineBudget.h"
#include "server/RpcSession.h"
#include "server/TcpConnection.h"

#include <cstddef>

namespace zelta::server {

struct SessionLimits {
    std::size_t maxLine;
    LineBudget* partialLines = nullptr;  // may be null: no shared budget
    LargeLineTurn* largeLines = nullptr; // may be null: large lines do not wait for each other
};

boost::system::error_code serveSession(TcpConnection& connection, RpcSession& rpc,
                                       const SessionLimits& limits);

} // namespace zelta::server
