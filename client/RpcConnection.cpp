/*
 * Implements a line-based JSON-RPC client over one TCP socket, driven by a private io_context that
 * only the calling thread runs. Every wait goes through Impl::runUntil, which runs one handler at
 * a time against the connection's timeout and cancels pending work when nothing happens for that
 * long. Incoming bytes collect in one buffer from which takeLine hands out LF-terminated lines;
 * call, receive, readLine, pipeline and relay all read from that shared buffer, so bytes left over
 * by one are seen by the next. Writes go through startWrite, which holds one outgoing string, so a
 * new write may start only once `writing` is false. relay adds a thread that reads the input
 * stream into a mutex-guarded queue and posts to the io_context to wake the loop.
 */
#include "client/RpcConnection.h"

#include "client/Errors.h"
#include "protocol/Words.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <boost/asio/post.hpp>

#include <array>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

namespace zelta::client {

namespace asio = boost::asio;
namespace json = boost::json;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Strips one pair of surrounding brackets so "[::1]" resolves as "::1"; a lone "[" is left as it
// is because of the size check.
std::string withoutBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return std::string(host);
}

// Brackets a host holding ':' so the port separator stays unambiguous: "::1" with 211 gives
// "[::1]:211", while "localhost" gives "localhost:211".
std::string formatAddress(std::string_view host, std::uint16_t port) {
    std::string h(host);
    if (h.find(':') != std::string::npos && h.front() != '[')
        h = "[" + h + "]";
    return h + ":" + std::to_string(port);
}

// A line that is not a JSON object, or an object with neither "result" nor an object "error",
// throws ConnectionError quoting at most its first 200 characters. "result" wins when both are
// present; a missing "id" leaves id null, a non-integer code leaves code 0 and a non-string
// message leaves it empty.
Reply parseReply(std::string_view line, const std::string& address) {
    error_code ec;
    json::value v = json::parse(line, ec);
    if (ec || !v.is_object())
        throw ConnectionError("The server at " + address + " sent a line that is not a reply: " +
                              std::string(line.substr(0, 200)));
    const json::object& o = v.get_object();
    Reply r;
    if (auto* id = o.if_contains("id"))
        r.id = *id;
    if (auto* result = o.if_contains("result")) {
        r.ok = true;
        r.result = *result;
        return r;
    }
    const json::value* error = o.if_contains("error");
    if (!error || !error->is_object())
        throw ConnectionError(
            "The server at " + address +
            " sent a reply with neither result nor error: " + std::string(line.substr(0, 200)));
    const json::object& e = error->get_object();
    if (auto* code = e.if_contains("code"); code && code->is_int64())
        r.code = static_cast<int>(code->get_int64());
    if (auto* message = e.if_contains("message"); message && message->is_string())
        r.message = std::string(message->get_string());
    if (auto* data = e.if_contains("data"))
        r.data = *data;
    return r;
}

} // namespace

// The one place an error reply becomes an exception; pipeline and receive hand Replies back
// untouched, so callers choose when to throw.
const json::value& Reply::value() const {
    if (!ok)
        throw RemoteCallError(code, message, data);
    return result;
}

// A missing id gives a notification with no "id" member, and null params are left out rather than
// sent as null; the key's member name comes from protocol::idempotencyKey.
std::string requestLine(const Request& request, std::optional<std::int64_t> id) {
    json::object o;
    o["jsonrpc"] = "2.0";
    if (id)
        o["id"] = *id;
    o["method"] = request.method;
    if (!request.params.is_null())
        o["params"] = request.params;
    if (!request.idempotencyKey.empty())
        o[protocol::idempotencyKey] = request.idempotencyKey;
    return json::serialize(o);
}

struct RpcConnection::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    std::string address;
    std::chrono::milliseconds timeout;
    // Starts at 1 and grows by one for each request sent through send, call or pipeline;
    // notifications take none.
    std::int64_t nextId = 1;

    // Bytes received and not yet handed out: lines start at `inPos`; `scanPos` is where the
    // search for the next LF goes on, so a long line is scanned once.
    std::string in;
    std::size_t inPos = 0;
    std::size_t scanPos = 0;
    // Set on EOF or connection reset; once set, startRead issues no further reads.
    bool peerClosed = false;
    // True while one async_read_some is outstanding, so at most one read is ever in flight.
    bool reading = false;
    // The first read failure other than cancellation; it stops further reads, and checkRead turns
    // it into ConnectionError.
    error_code readError;
    // The 64 KiB area each read fills before its bytes are appended to `in`; it lives in Impl so
    // it outlives the pending read.
    std::array<char, 64 * 1024> chunk{};

    // True from startWrite until the write's handler has run.
    bool writing = false;
    error_code writeError;
    // The bytes of the write in flight; the pending async_write points into this string, so it
    // must not change while `writing` is true.
    std::string out;

    // Resolving and connecting are both asynchronous so that each can be bounded by the timeout: a
    // silent resolve is cancelled through the resolver, a silent connect by closing the socket.
    // async_connect tries the resolved endpoints in turn and reports an error only if none
    // accepts.
    Impl(std::string_view host, std::uint16_t port, std::chrono::milliseconds t)
        : address(formatAddress(withoutBrackets(host), port)), timeout(t) {
        std::string name = withoutBrackets(host);
        tcp::resolver resolver(io);
        bool done = false;
        error_code ec;
        tcp::resolver::results_type endpoints;
        resolver.async_resolve(name, std::to_string(port),
                               [&](error_code e, tcp::resolver::results_type r) {
                                   ec = e;
                                   endpoints = std::move(r);
                                   done = true;
                               });
        // After a timeout runUntil has already run the cancelled handler to its end, so the locals
        // captured by reference are not touched once the constructor throws.
        if (!runUntil([&] { return done; }, [&] { resolver.cancel(); }))
            throw ConnectionError("Could not connect to " + address + ": the name " + name +
                                  " did not resolve within " + seconds() + ".");
        if (ec)
            throw ConnectionError("Could not connect to " + address + ": " + ec.message() + ".");
        done = false;
        asio::async_connect(socket, endpoints, [&](error_code e, const tcp::endpoint&) {
            ec = e;
            done = true;
        });
        if (!runUntil([&] { return done; }, [&] { socket.close(); }))
            throw ConnectionError("Could not connect to " + address + ": no answer within " +
                                  seconds() + ".");
        if (ec)
            throw ConnectionError("Could not connect to " + address + ": " + ec.message() + ".");
        // With Nagle off, each small request line leaves at once instead of waiting for more
        // bytes.
        socket.set_option(tcp::no_delay(true));
    }

    // For example 30000 ms gives "30 s" and 1500 ms gives "1500 ms".
    std::string seconds() const {
        auto ms = timeout.count();
        if (ms % 1000 == 0)
            return std::to_string(ms / 1000) + " s";
        return std::to_string(ms) + " ms";
    }

    // Runs handlers until done() holds. Returns false when for a whole timeout no handler
    // ran: `cancel` is then called and the cancelled handlers are run to their end.
    template <class Done, class Cancel> bool runUntil(Done done, Cancel cancel) {
        while (!done()) {
            // A context that ran out of work stays stopped and would return at once, so it is
            // restarted before each wait.
            if (io.stopped())
                io.restart();
            // The window starts again after every handler, so a slow but steady stream of bytes
            // never times out; only silence does.
            if (io.run_one_for(timeout) == 0 && !done()) {
                // A stopped context here means no work was left rather than a timeout, so there is
                // nothing to cancel and done() decides.
                if (!io.stopped()) {
                    cancel();
                    io.restart();
                    // Draining the aborted handlers keeps any of them from firing later against
                    // state that has moved on; one that completed during the drain still counts
                    // through done().
                    io.run();
                }
                return done();
            }
        }
        return true;
    }

    // Does nothing after the peer closed or a read failed, so those states stay final.
    void startRead() {
        if (reading || peerClosed || readError)
            return;
        reading = true;
        socket.async_read_some(asio::buffer(chunk), [this](error_code ec, std::size_t n) {
            reading = false;
            // Bytes are appended before the error is examined, so data delivered together with an
            // error is kept.
            in.append(chunk.data(), n);
            // EOF and reset both mean the server closed; operation_aborted comes from a runUntil
            // cancel and is not recorded, so a timed-out read leaves readError unset.
            if (ec == asio::error::eof || ec == asio::error::connection_reset)
                peerClosed = true;
            else if (ec && ec != asio::error::operation_aborted)
                readError = ec;
        });
    }

    // Replaces `out`; callers start a write only when none is in flight. async_write completes
    // only when every byte is sent or the write fails.
    void startWrite(std::string data) {
        out = std::move(data);
        writing = true;
        asio::async_write(socket, asio::buffer(out), [this](error_code ec, std::size_t) {
            writing = false;
            writeError = ec;
        });
    }

    // The next complete line in the buffer, without LF and CR.
    std::optional<std::string> takeLine() {
        // The search resumes at scanPos, not inPos, so bytes already searched without finding an
        // LF are not searched again.
        std::size_t lf = in.find('\n', scanPos);
        if (lf == std::string::npos) {
            scanPos = in.size();
            return std::nullopt;
        }
        std::size_t end = lf;
        // The end > inPos test keeps the CR check inside this line; "\r\n" alone yields an empty
        // line.
        if (end > inPos && in[end - 1] == '\r')
            --end;
        std::string line = in.substr(inPos, end - inPos);
        inPos = scanPos = lf + 1;
        // Compacts once more than 64 KiB has been handed out and that is over half the buffer, so
        // each erase costs no more than the bytes already consumed; for example inPos 70000 in a
        // 100000-byte buffer erases 70000 bytes and leaves inPos and scanPos at 0.
        if (inPos > 64 * 1024 && inPos * 2 > in.size()) {
            in.erase(0, inPos);
            scanPos -= inPos;
            inPos = 0;
        }
        return line;
    }

    // The bytes after the last complete line, which relay prints when the server closes without a
    // final LF.
    std::string pending() const { return in.substr(inPos); }

    void checkRead() {
        if (readError)
            throw ConnectionError("The connection to " + address +
                                  " broke: " + readError.message() + ".");
    }

    std::optional<std::string> readLine() {
        std::optional<std::string> line;
        bool ok = runUntil(
            [&] {
                if (!line)
                    line = takeLine();
                if (line || peerClosed || readError)
                    return true;
                startRead();
                return false;
            },
            [&] { socket.cancel(); });
        checkRead();
        if (!ok)
            throw TimeoutError("No reply from " + address + " within " + seconds() + ".");
        return line;
    }

    // Each write waits for its whole string before returning; the is_open test catches a socket
    // closed by an earlier timeout.
    void write(std::string data) {
        if (!socket.is_open())
            throw ConnectionError("The connection to " + address + " is closed.");
        startWrite(std::move(data));
        if (!runUntil([&] { return !writing; }, [&] { socket.cancel(); })) {
            // Part of the request may have gone out: the stream is no longer usable.
            socket.close();
            throw TimeoutError("Could not send to " + address + " within " + seconds() + ".");
        }
        if (writeError)
            throw ConnectionError("Could not send to " + address + ": " + writeError.message() +
                                  ".");
    }

    // Blank lines between replies are skipped; a close before any reply is a ConnectionError here,
    // whereas readLine returns nothing.
    Reply receive() {
        std::optional<std::string> line;
        do {
            line = readLine();
            if (!line)
                throw ConnectionError("The server at " + address +
                                      " closed the connection before it replied.");
        } while (line->empty());
        return parseReply(*line, address);
    }
};

RpcConnection::RpcConnection(std::string_view host, std::uint16_t port,
                             std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>(host, port, timeout)) {}
RpcConnection::~RpcConnection() = default;
RpcConnection::RpcConnection(RpcConnection&&) noexcept = default;
RpcConnection& RpcConnection::operator=(RpcConnection&&) noexcept = default;

const std::string& RpcConnection::address() const {
    return impl_->address;
}
std::chrono::milliseconds RpcConnection::timeout() const {
    return impl_->timeout;
}
void RpcConnection::setTimeout(std::chrono::milliseconds timeout) {
    impl_->timeout = timeout;
}

// Error replies skip the id check and are thrown by value(), so an error reply carrying a null or
// different id still reaches the caller as RemoteCallError.
json::value RpcConnection::call(std::string_view method, json::value params,
                                std::string_view idempotencyKey) {
    std::int64_t id =
        send(Request{std::string(method), std::move(params), std::string(idempotencyKey)});
    Reply reply = receive();
    // A reply with another id can only be an error about a line the server could not read.
    if (reply.ok && !(reply.id.is_int64() && reply.id.get_int64() == id))
        throw ConnectionError(
            "The server at " + impl_->address + " answered another request than the one sent (id " +
            json::serialize(reply.id) + " instead of " + std::to_string(id) + ").");
    return reply.value();
}

std::int64_t RpcConnection::send(const Request& request) {
    // The id is taken before writing, so a failed write still uses up that id.
    std::int64_t id = impl_->nextId++;
    impl_->write(requestLine(request, id) + "\n");
    return id;
}

Reply RpcConnection::receive() {
    return impl_->receive();
}

// Without an id, nextId is left unchanged.
void RpcConnection::notify(std::string_view method, json::value params) {
    impl_->write(requestLine(Request{std::string(method), std::move(params), {}}, std::nullopt) +
                 "\n");
}

// All request lines are joined into one write, and replies are read while that write is still
// going, so a server that answers before it has read everything is not stalled by full buffers.
// Ids run on from nextId in request order; replies are kept in arrival order and are not matched
// against the ids.
std::vector<Reply> RpcConnection::pipeline(std::span<const Request> requests) {
    Impl& c = *impl_;
    std::string data;
    for (const Request& r : requests) {
        data += requestLine(r, c.nextId++);
        data += '\n';
    }
    if (!c.socket.is_open())
        throw ConnectionError("The connection to " + c.address + " is closed.");
    std::vector<Reply> replies;
    replies.reserve(requests.size());
    c.startWrite(std::move(data));
    bool ok = c.runUntil(
        [&] {
            // Stops at the request count, so any further lines stay buffered for the next read;
            // blank lines are skipped.
            while (replies.size() < requests.size()) {
                std::optional<std::string> line = c.takeLine();
                if (!line)
                    break;
                if (!line->empty())
                    replies.push_back(parseReply(*line, c.address));
            }
            // Finished once every reply is in and the write has completed, or as soon as either
            // direction fails.
            if (c.readError || c.writeError || (replies.size() == requests.size() && !c.writing))
                return true;
            // Once the server has closed, no more replies can come; only the end of the write is
            // awaited.
            if (c.peerClosed)
                return !c.writing;
            c.startRead();
            return false;
        },
        [&] { c.socket.cancel(); });
    // A write still in flight, or a timeout, leaves the stream in the middle of a request, so the
    // socket is closed.
    if (c.writing || !ok) {
        c.socket.close();
        throw TimeoutError("No reply from " + c.address + " within " + c.seconds() + ".");
    }
    c.checkRead();
    if (c.writeError)
        throw ConnectionError("Could not send to " + c.address + ": " + c.writeError.message() +
                              ".");
    // The server closed with replies still owed.
    if (replies.size() < requests.size())
        throw ConnectionError("The server at " + c.address + " closed the connection after " +
                              std::to_string(replies.size()) + " of " +
                              std::to_string(requests.size()) + " replies.");
    return replies;
}

void RpcConnection::sendLine(std::string_view line) {
    std::string data(line);
    data += '\n';
    impl_->write(std::move(data));
}

std::optional<std::string> RpcConnection::readLine() {
    return impl_->readLine();
}

// Errors are ignored, so calling this on a socket already shut down or closed throws nothing.
void RpcConnection::shutdownSend() {
    error_code ec;
    impl_->socket.shutdown(tcp::socket::shutdown_send, ec);
}

namespace {

// What the input delivered and the relay has not taken yet. A thread of its own reads the
// input with blocking reads, the one way that works alike for a terminal, a pipe and a file on
// every system; it is shared with that thread, which may outlive the relay.
struct InputQueue {
    // Guards every field below; `taken` wakes the reading thread when the relay drains the data or
    // abandons the queue.
    std::mutex mutex;
    std::condition_variable taken;
    std::string data;
    bool ended = false;
    // Set only when the end came from a stream failure (bad()), so plain end of input finishes the
    // relay normally.
    bool failed = false;
    // Set by InputReader's destructor; the thread then returns instead of adding more.
    bool abandoned = false;
};

// Reads `in` line by line into the queue, every line ended by LF, the last one too; waits
// while much is still unsent, so a slow server is not flooded.
void readInput(std::istream& in, const std::shared_ptr<InputQueue>& queue, asio::io_context& io) {
    std::string line;
    for (;;) {
        // getline runs outside the lock, so the relay is never held up by a read that is waiting
        // for input.
        const bool got = static_cast<bool>(std::getline(in, line));
        std::unique_lock lock(queue->mutex);
        // Back-pressure: with 1 MiB or more unsent, the thread waits until the relay takes the
        // data, so a large piped file is read only as fast as the socket drains. The limit is
        // checked before a line is added, so the queue can pass it by one line.
        queue->taken.wait(lock,
                          [&] { return queue->abandoned || queue->data.size() < 1024 * 1024; });
        // A line read after abandonment is dropped.
        if (queue->abandoned)
            return;
        if (got) {
            queue->data += line;
            queue->data += '\n';
        } else {
            queue->ended = true;
            queue->failed = in.bad();
        }
        // Posting any handler makes the relay's run_one return, so its loop sees the new data or
        // the end.
        asio::post(io, [] {}); // wakes the relay
        if (!got)
            return;
    }
}

// The reading thread: joined when it is done, else left to wait for its input.
class InputReader {
public:
    // The thread holds its own shared_ptr to the queue, so the queue lives as long as the thread;
    // `in` and `io` are captured by reference.
    InputReader(std::istream& in, asio::io_context& io)
        : queue_(std::make_shared<InputQueue>()),
          thread_([&in, &io, queue = queue_] { readInput(in, queue, io); }) {}
    // Joins only when the input has ended, because a thread blocked in getline cannot be woken;
    // otherwise it is detached, and after its next line it sees `abandoned` and returns.
    ~InputReader() {
        bool ended;
        {
            std::lock_guard lock(queue_->mutex);
            queue_->abandoned = true;
            ended = queue_->ended;
        }
        queue_->taken.notify_all();
        if (ended)
            thread_.join();
        else
            thread_.detach();
    }
    InputQueue& queue() { return *queue_; }

private:
    std::shared_ptr<InputQueue> queue_;
    std::thread thread_;
};

} // namespace

// Runs on the connection's io_context in a single loop. Each pass prints the complete lines
// received, hands all queued input to one write when none is in flight, and closes the sending
// side once the input has ended and been sent. It then runs one handler. Lines already buffered by
// earlier calls are printed first, and a connection the peer has already closed returns before the
// reader starts.
void RpcConnection::relay(std::istream& in, std::ostream& out) {
    Impl& c = *impl_;
    auto flushLines = [&] {
        while (std::optional<std::string> line = c.takeLine())
            out << *line << '\n' << std::flush;
    };
    flushLines();
    if (c.peerClosed)
        return;

    InputReader reader(in, c.io);
    InputQueue& queue = reader.queue();
    bool inEnded = false; // and all of it handed to the socket
    bool sendClosed = false;
    for (;;) {
        flushLines();
        if (!c.writing) {
            std::lock_guard lock(queue.mutex);
            if (queue.failed)
                throw ConnectionError("Could not read the input.");
            if (!queue.data.empty()) {
                // The whole queue moves into one write and is cleared, which wakes the reader if
                // it was held at the limit.
                c.startWrite(std::move(queue.data));
                queue.data.clear();
                queue.taken.notify_all();
            }
            // Right after a write starts, `writing` is true, so the end of input counts only on a
            // later pass, after the last bytes have gone out.
            inEnded = queue.ended && !c.writing;
        }
        if (c.writeError)
            throw ConnectionError("Could not send to " + c.address + ": " + c.writeError.message() +
                                  ".");
        if (inEnded && !sendClosed) {
            error_code ignored;
            c.socket.shutdown(tcp::socket::shutdown_send, ignored);
            sendClosed = true;
        }
        c.checkRead();
        // A final partial line gets an LF, so `out` always ends with complete lines.
        if (c.peerClosed) {
            std::string rest = c.pending();
            if (!rest.empty())
                out << rest << '\n' << std::flush;
            if (!inEnded)
                throw ConnectionError("The server at " + c.address +
                                      " closed the connection before all input was sent.");
            return;
        }
        c.startRead();
        if (c.io.stopped())
            c.io.restart();
        // While the input is open the wait has no bound, since a person at a terminal may pause;
        // after its end each handler must come within the timeout.
        if (!inEnded)
            c.io.run_one();
        else if (c.io.run_one_for(c.timeout) == 0)
            throw TimeoutError("The server at " + c.address + " did not finish within " +
                               c.seconds() + " after the last request.");
    }
}

} // namespace zelta::client
