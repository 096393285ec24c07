/*
 * Passes the socket's native handle and each keep-alive option unchanged to the platform layer,
 * which applies them.
 */
#include "server/KeepAlive.h"

#include "platform/Sockets.h"

namespace zelta::server {

void enableKeepAlive(boost::asio::ip::tcp::socket& socket, const KeepAliveOptions& options) {
    platform::enableKeepAlive(socket.native_handle(), options.idle, options.interval,
                              options.probes, options.userTimeout);
}

} // namespace zelta::server
