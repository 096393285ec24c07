#pragma once
// One connection's JSON-RPC side: turns each request line into its reply line, running the
// calls on the session's own instances of the remote classes.

#include "server/Catalogue.h"
#include "server/ReplyBuffer.h"
#include "server/RoundedNumbers.h"
#include "server/ServerEvents.h"

#include <boost/json/parser.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::server {

class IdempotencyStore;

class RpcSession {
public:
    // `store` (may be null) keeps the replies of requests that carry an idempotency key.
    // `trace` (may be null) counts the requests and names the session in the events reported
    // to its `events`. `context` (may be null) is what the instances learn of the connection.
    RpcSession(std::shared_ptr<const Catalogue> catalogue, IdempotencyStore* store,
               SessionTrace* trace = nullptr, const SessionContext* context = nullptr);
    // Destroys the instances the session created, the latest first.
    ~RpcSession();
    RpcSession(const RpcSession&) = delete;
    RpcSession& operator=(const RpcSession&) = delete;

    // What sends the replies gathered in `out` so far; false when they could not go out (the
    // terminal is gone).
    using Flush = std::function<bool()>;

    // Handles one request line (without its line end) and appends the reply line, LF
    // included, to `out`; appends nothing when no reply is due (notifications). `out` may
    // already hold replies to earlier lines, not sent yet: `flush` (may be empty) runs before
    // any call that may wait, so those replies never wait on it. False when a flush failed:
    // the line's handling ended there, and the call that was to follow did not run.
    bool handleLine(std::string_view line, ReplyBuffer& out, const Flush& flush = {});

    // The reply to a line over the size limit (`maxLine` bytes).
    void replyTooLarge(ReplyBuffer& out, std::size_t maxLine);
    // The reply to a line the budget of partly received lines (`budget` bytes) could not hold.
    void replyServerBusy(ReplyBuffer& out, std::size_t budget);

    // A batch of more than `entries` requests is refused whole; once the replies of a batch
    // have passed `replyBytes`, its remaining requests do not run and get an error each.
    void setBatchLimits(std::size_t entries, std::size_t replyBytes) {
        maxBatchEntries_ = entries;
        maxBatchReplyBytes_ = replyBytes;
    }
    // What goes out before the rest of a line's replies are made: a batch's replies, and those
    // of many lines that came in one read, leave in pieces of about this size.
    static constexpr std::size_t sendAtBytes = 64 * 1024;

private:
    // The part of a reply after its id: "result":... or "error":{...}.
    using Body = ReplyBuffer;

    // The line's JSON, or nothing after appending the parse error reply.
    std::optional<boost::json::value> parse(std::string_view line, ReplyBuffer& out);
    enum class Handled {
        Replied, // a reply was appended
        Silent,  // none is due (a notification)
        Stopped, // a flush failed: nothing more of the line runs
    };
    Handled handleRequest(boost::json::value& request, ReplyBuffer& out, std::string_view before,
                          const Flush& flush);
    // False when a flush failed.
    bool handleBatch(boost::json::array& batch, ReplyBuffer& out, const Flush& flush);
    Body call(const CatalogueEntry& entry, boost::json::value* params, const std::string* key);
    // `refused` (may be null) is set when the method refused its arguments before it wrote
    // anything (-32602).
    Body run(const CatalogueEntry& entry, Arguments& args, bool* refused = nullptr);
    RemoteObject& instance(std::size_t classIndex);
    // An error body, reported to the session's events, with `data` as the error's "data"
    // member unless it is null. `args` or `params`, when given, are masked in the reported
    // message.
    Body error(int code, std::string_view message, const Arguments* args = nullptr,
               const boost::json::value* params = nullptr,
               const boost::json::value& data = nullptr);

    std::shared_ptr<const Catalogue> catalogue_;
    IdempotencyStore* store_;
    // Reused, keeping its buffers between lines; made anew after a large line.
    std::optional<boost::json::parser> parser_;
    // The last line's numbers that wrote a fraction but read as whole.
    std::vector<RoundedNumber> rounded_;
    std::size_t maxBatchEntries_ = 1000;
    std::size_t maxBatchReplyBytes_ = std::size_t{64} * 1024 * 1024;
    std::vector<std::unique_ptr<RemoteObject>> instances_; // by class index
    std::vector<std::size_t> created_;                     // class indexes, in creation order
    SessionTrace* trace_;
    const SessionContext* context_;
    // The remote name of the request being handled, as sent, for the events. A copy, emptied
    // when its line has been handled: nothing of a line's text may outlive the line, whose
    // JSON goes with it (the reply to an over-long line comes after, and names no method).
    std::string method_;
};

} // namespace zelta::server
