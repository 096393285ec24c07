#pragma once
// The loop a session's thread runs for its connection: read request lines, handle them one at
// a time in arrival order, write each reply with one write. Returns when the client leaves,
// the connection breaks, the server interrupts it, or a line passes the size limit; returns the
// error that ended it (end of file when the client closed the connection, timed out when the
// connection timed out because the client vanished).

#include "server/RpcSession.h"
#include "server/TcpConnection.h"

#include <cstddef>

namespace zelta::server {

boost::system::error_code serveSession(TcpConnection& connection, RpcSession& rpc,
                                       std::size_t maxLine);

} // namespace zelta::server
