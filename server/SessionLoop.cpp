#include "server/SessionLoop.h"

#include "server/LineFramer.h"
#include "server/MemoryRelease.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace zelta::server {

namespace asio = boost::asio;

namespace {

constexpr std::size_t bufferSize = 32 * 1024;

bool send(asio::ip::tcp::socket& socket, ReplyBuffer& out, boost::system::error_code& ec) {
    if (out.empty())
        return true;
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(out.pieces().size());
    for (const std::string& piece : out.pieces())
        buffers.emplace_back(piece.data(), piece.size());
    asio::write(socket, buffers, ec);
    out.clear();
    return !ec;
}

} // namespace

boost::system::error_code serveSession(TcpConnection& connection, RpcSession& rpc,
                                       const SessionLimits& limits) {
    asio::ip::tcp::socket& socket = connection.socket();
    // Not zeroed: a terminal that sends small requests touches only the buffer's first page,
    // which keeps a thousand idle sessions light.
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    LineFramer framer(limits.maxLine, limits.partialLines);
    // The replies to the lines of one read go out together, in one write: a terminal that
    // sends many requests at once gets them without a write and a wake-up for each. A call that
    // may wait sends what is gathered first (see RpcSession::handleLine).
    ReplyBuffer out;
    boost::system::error_code ec;
    const RpcSession::Flush flush = [&] { return send(socket, out, ec); };
    for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(buffer.get(), bufferSize), ec);
        if (ec)
            return ec;
        // A line's time runs from the read that brought its first byte, and not while the
        // server runs the requests before it.
        const bool waited = framer.holdsPartialLine();
        bool handled = false;
        // A line handler that returns false stops the read's lines: the terminal is gone (a
        // send failed, or it left while its line waited for its turn), so the lines after the
        // unsent replies, and the line that waited, do not run.
        const LineFramer::Status status =
            framer.consume({buffer.get(), n}, [&](std::string_view line) {
                handled = true;
                struct Turn {
                    LargeLineTurn* held = nullptr;
                    ~Turn() {
                        if (held)
                            held->give();
                    }
                } turn;
                if (limits.largeLines && line.size() >= LargeLineTurn::largeBytes) {
                    if (!limits.largeLines->take([&] { return connection.abandoned(); }))
                        return false;
                    turn.held = limits.largeLines;
                }
                // The line has come whole: from here its time is the call's, not the line's.
                connection.lineDone();
                if (!rpc.handleLine(line, out, flush))
                    return false;
                return out.size() < RpcSession::sendAtBytes || flush();
            });
        if (status == LineFramer::Status::Stopped)
            return ec;
        if (!framer.holdsPartialLine())
            connection.lineDone();
        else if (!waited || handled || status != LineFramer::Status::More)
            connection.linePending(std::chrono::steady_clock::now());
        if (!send(socket, out, ec))
            return ec;
        if (framer.releasedLargeLine())
            returnFreedMemory();
        if (status != LineFramer::Status::More) {
            if (status == LineFramer::Status::TooLong)
                rpc.replyTooLarge(out, limits.maxLine);
            else
                rpc.replyServerBusy(out, limits.partialLines->limit());
            if (!send(socket, out, ec))
                return ec;
            // Finish our side, then drain the rest of the line so the client reads the reply
            // instead of a connection reset.
            socket.shutdown(asio::socket_base::shutdown_send, ec);
            while (framer.discarding()) {
                const std::size_t m = socket.read_some(asio::buffer(buffer.get(), bufferSize), ec);
                if (ec)
                    return ec;
                framer.discard({buffer.get(), m});
            }
            return ec;
        }
    }
}

} // namespace zelta::server
