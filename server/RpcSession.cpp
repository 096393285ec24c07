/*
 * Turns each request line into reply text. handleLine() parses the line with one reused parser,
 * then hands an object to handleRequest() or an array to handleBatch(), which bounds the batch's
 * entries and reply bytes. handleRequest() checks id, jsonrpc, method and idempotency key, finds
 * the method in the catalogue and passes it to call(), which reads the arguments, consults the
 * idempotency store when a key is given, and lets run() invoke the method on the session's
 * instance of its class. Every error reply goes through error(), which also reports it to the
 * trace. parse() leaves the line's rounded numbers in rounded_ for readArguments(), so it must run
 * before call() for the same line.
 */
#include "server/RpcSession.h"

#include "protocol/Words.h"
#include "server/ArgumentMask.h"
#include "server/ArgumentReader.h"
#include "server/IdempotencyStore.h"
#include "server/KeptReplies.h"
#include "server/Replies.h"
#include "text/Case.h"
#include "text/Utf8.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zelta::server {

namespace json = boost::json;

namespace {

// Counted in code points, as handleRequest() measures the key, so a valid key may take more bytes
// than this.
constexpr std::size_t maxKeyLength = 128;
// Lines longer than this drop the parser afterwards instead of keeping its grown memory.
constexpr std::size_t largeLine = 1024 * 1024;

// Every number kind, integer or double, falls to "a number".
std::string_view kindName(const json::value& v) {
    switch (v.kind()) {
    case json::kind::null:
        return "null";
    case json::kind::bool_:
        return "a boolean";
    case json::kind::array:
        return "an array";
    case json::kind::object:
        return "an object";
    case json::kind::string:
        return "a string";
    default:
        return "a number";
    }
}

// Numbers too large for a double parse as infinity, which no reply could carry back.
bool hasInfinity(const json::value& v) {
    // Walks arrays and objects to any depth; only a double can be infinite.
    switch (v.kind()) {
    case json::kind::double_:
        return !std::isfinite(v.get_double());
    case json::kind::array:
        return std::any_of(v.get_array().begin(), v.get_array().end(), hasInfinity);
    case json::kind::object:
        return std::any_of(v.get_object().begin(), v.get_object().end(),
                           [](const json::key_value_pair& m) { return hasInfinity(m.value()); });
    default:
        return false;
    }
}

} // namespace

// Returns the document, or nullopt after appending one parse-error reply line with a null id.
std::optional<json::value> RpcSession::parse(std::string_view line, ReplyBuffer& out) {
    boost::system::error_code ec;
    if (!parser_)
        parser_.emplace();
    // The parser keeps what its largest line needed; after a line of megabytes that is
    // memory for nobody.
    struct DropLargeParser {
        std::optional<json::parser>& parser;
        bool large;
        // Runs on every return, so after a large line the parser is gone and the next call makes a
        // fresh one.
        ~DropLargeParser() {
            if (large)
                parser.reset();
        }
    } drop{parser_, line.size() > largeLine};
    // reset() drops the previous line's state; write() takes the whole line at once and returns
    // how many bytes it used.
    parser_->reset();
    const std::size_t used = parser_->write(line.data(), line.size(), ec);
    std::string problem;
    // Where the line stops being JSON, from 1: the end of the line for one cut short.
    json::object data;
    if (ec) {
        // Invalid UTF-8 is named first, even when the parser stopped elsewhere; bytes count from
        // 1, so an invalid first byte is byte 1.
        const std::size_t bad = text::firstInvalidUtf8(line);
        if (bad != std::string_view::npos) {
            problem = "invalid UTF-8 at byte " + std::to_string(bad + 1);
            data[protocol::data::byte] = bad + 1;
        } else if (used < line.size()) {
            problem = ec.message() + " at byte " + std::to_string(used + 1);
            data[protocol::data::byte] = used + 1;
        } else {
            // The parser used every byte and still failed: the line ended mid-value, so the byte
            // given is one past its end; the 9-byte line {"a":[1,2 gives byte 10.
            problem = ec.message();
            data[protocol::data::byte] = line.size() + 1;
        }
    } else {
        json::value v = parser_->release();
        if (!hasInfinity(v)) {
            // Set only for a line that parsed; a line that does not never reaches call(), so a
            // stale value is never read.
            rounded_ = numbersRoundedToWhole(line);
            return v;
        }
        problem = "a number is too large";
        data[protocol::data::limit] = "numbers a double holds (up to 1.7976931348623157e308)";
    }
    appendReply(out, "", nullptr,
                error(protocol::code::parseError, "Parse error: " + problem, nullptr, nullptr,
                      std::move(data)));
    out.append("\n");
    return std::nullopt;
}

// One empty slot per catalogue class; instance() fills them on first use.
RpcSession::RpcSession(std::shared_ptr<const Catalogue> catalogue, IdempotencyStore* store,
                       SessionTrace* trace, const SessionContext* context)
    : catalogue_(std::move(catalogue)), store_(store), instances_(catalogue_->classes().size()),
      trace_(trace), context_(context) {}

// Instances go newest first, not in the class order the vector's own destruction would use.
RpcSession::~RpcSession() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        instances_[*it].reset();
}

void RpcSession::replyTooLarge(ReplyBuffer& out, std::size_t maxLine) {
    appendReply(out, "", nullptr,
                error(protocol::code::invalidRequest, "Request too large", nullptr, nullptr,
                      json::object{{protocol::data::limit, "bytes of one request line"},
                                   {protocol::data::max, maxLine}}));
    out.append("\n");
}

// The budget reads as whole MiB where it is one: 67108864 gives "64 MiB".
void RpcSession::replyServerBusy(ReplyBuffer& out, std::size_t budget) {
    appendReply(
        out, "", nullptr,
        error(protocol::code::operationFailed,
              "Server busy: the request lines being received from all terminals together "
              "passed " +
                  mebibytes(budget) + "; send the request again in a moment.",
              nullptr, nullptr,
              json::object{{protocol::data::limit, "bytes of request lines being received, all "
                                                   "terminals together"},
                           {protocol::data::max, budget}}));
    out.append("\n");
}

// The trace gets the message with argument texts masked, from args before params; the reply
// carries the message unmasked.
ReplyBuffer RpcSession::error(int code, std::string_view message, const Arguments* args,
                              const json::value* params, const json::value& data) {
    if (trace_)
        notify(trace_->events, [&](ServerEvents& events) {
            events.errorReplied(trace_->peer, method_, code,
                                args     ? maskArgumentTexts(message, *args)
                                : params ? maskArgumentTexts(message, *params)
                                         : std::string(message));
        });
    return errorBody(code, message, data);
}

// Returns false only when the session must stop because a flush failed; a line that fails to parse
// still returns true.
bool RpcSession::handleLine(std::string_view line, ReplyBuffer& out, const Flush& flush) {
    struct ForgetMethod {
        std::string& method;
        // Empties method_ on every way out, so no later event names this line's method.
        ~ForgetMethod() { method = std::string(); }
    } forget{method_};
    method_.clear();
    std::optional<json::value> parsed = parse(line, out);
    if (!parsed)
        return true;
    json::value& doc = *parsed;
    if (!doc.is_array()) {
        const Handled handled = handleRequest(doc, out, "", flush);
        // A notification replies nothing, so it adds no line feed either.
        if (handled == Handled::Replied)
            out.append("\n");
        return handled != Handled::Stopped;
    }
    return handleBatch(doc.get_array(), out, flush);
}

bool RpcSession::handleBatch(json::array& batch, ReplyBuffer& out, const Flush& flush) {
    // An empty batch gets one error object, not an array, as does one over maxBatchEntries_ below;
    // both run nothing.
    if (batch.empty()) {
        appendReply(out, "", nullptr,
                    error(protocol::code::invalidRequest, "Invalid request: empty batch", nullptr,
                          nullptr,
                          json::object{{protocol::data::limit, "requests in one batch"},
                                       {protocol::data::min, 1},
                                       {protocol::data::got, 0}}));
        out.append("\n");
        return true;
    }
    if (batch.size() > maxBatchEntries_) {
        appendReply(out, "", nullptr,
                    error(protocol::code::invalidRequest,
                          "Invalid request: a batch holds at most " +
                              std::to_string(maxBatchEntries_) + " requests, this one " +
                              std::to_string(batch.size()) +
                              "; nothing of it ran. Send it in smaller batches.",
                          nullptr, nullptr,
                          json::object{{protocol::data::limit, "requests in one batch"},
                                       {protocol::data::max, maxBatchEntries_},
                                       {protocol::data::got, batch.size()},
                                       {protocol::data::outcome, "not run"}}));
        out.append("\n");
        return true;
    }
    bool replied = false;
    const std::size_t start = out.appended();
    for (json::value& request : batch) {
        const std::size_t replyBytes = out.appended() - start; // of this batch, sent or not
        // The first reply opens the array and each later one follows a comma; when nothing
        // replies, no brackets are written.
        const char* separator = replied ? "," : "[";
        json::object* fields = request.if_object();
        // The bound is checked before each entry, so the entry that crosses it still runs whole:
        // at 7.9 MiB of an 8 MiB bound, the next one runs even if it adds 2 MiB. Non-objects still
        // go through handleRequest(), whose reply is a short invalid-request error.
        if (replyBytes < maxBatchReplyBytes_ || !fields) {
            const Handled handled = handleRequest(request, out, separator, flush);
            if (handled == Handled::Stopped)
                return false;
            // A silent entry leaves `replied` as it was.
            replied = handled == Handled::Replied || replied;
        } else if (const json::value* id = fields->if_contains("id")) {
            // Past the bound the rest does not run: each request learns so (a notification
            // runs neither, and has no reply).
            if (trace_)
                ++trace_->calls;
            appendReply(
                out, separator, id->is_number() || id->is_string() ? *id : json::value(nullptr),
                error(protocol::code::operationFailed,
                      "Not run: the replies of this batch passed " +
                          mebibytes(maxBatchReplyBytes_) + "; send the rest in another batch.",
                      nullptr, nullptr,
                      json::object{{protocol::data::limit, "bytes of one batch's replies"},
                                   {protocol::data::max, maxBatchReplyBytes_},
                                   {protocol::data::outcome, "not run"}}));
            replied = true;
        }
        // The replies go out as they are made, not gathered whole.
        if (flush && out.size() >= sendAtBytes && !flush())
            return false;
    }
    // A batch of notifications alone writes no text at all.
    if (replied)
        out.append("]\n");
    return true;
}

// Checks go in order: a non-object or a bad id is answered with a null id, later faults with the
// request's id. invalid() replies even to a request without an id.
RpcSession::Handled RpcSession::handleRequest(json::value& request, ReplyBuffer& out,
                                              std::string_view before, const Flush& flush) {
    if (trace_)
        ++trace_->calls;
    method_.clear();
    // `data`: the member that is wrong (none: the request as a whole), what it takes and what
    // was sent.
    auto invalid = [&](const json::value& id, const std::string& message, json::object data) {
        appendReply(out, before, id,
                    error(protocol::code::invalidRequest, "Invalid request: " + message, nullptr,
                          nullptr, std::move(data)));
        return Handled::Replied;
    };
    const auto wrong = [](std::string_view member, std::string_view takes, const json::value& got) {
        json::object data{{protocol::data::limit, takes}, {protocol::data::got, kindName(got)}};
        if (!member.empty())
            data[protocol::data::member] = member;
        return data;
    };
    if (!request.is_object())
        return invalid(nullptr,
                       "a request must be a JSON object, not " + std::string(kindName(request)),
                       wrong("", "a JSON object", request));
    json::object& fields = request.get_object();

    const json::value* idField = fields.if_contains("id");
    if (idField && !idField->is_number() && !idField->is_string() && !idField->is_null())
        return invalid(nullptr,
                       "\"id\" must be a number, a string or null, not " +
                           std::string(kindName(*idField)),
                       wrong("id", "a number, a string or null", *idField));
    // Only a missing "id" makes a notification; an explicit null id still gets replies.
    const json::value id = idField ? *idField : json::value(nullptr);
    const bool notification = idField == nullptr;

    // "jsonrpc" may be left out; only one that is present must be "2.0".
    if (const json::value* version = fields.if_contains("jsonrpc"))
        if (!version->is_string() || version->get_string() != "2.0")
            return invalid(id, "\"jsonrpc\" must be \"2.0\"",
                           wrong("jsonrpc", "\"2.0\"", *version));

    const json::value* method = fields.if_contains("method");
    if (!method)
        return invalid(id, "\"method\" is missing",
                       json::object{{protocol::data::member, "method"},
                                    {protocol::data::limit, "a string"},
                                    {protocol::data::missing, true}});
    if (!method->is_string())
        return invalid(id, "\"method\" must be a string, not " + std::string(kindName(*method)),
                       wrong("method", "a string", *method));

    const std::string* key = nullptr;
    std::string keyText;
    if (const json::value* k = fields.if_contains(protocol::idempotencyKey)) {
        if (!k->is_string() || k->get_string().empty() ||
            text::codePoints(k->get_string()) > maxKeyLength) {
            json::object data =
                wrong(protocol::idempotencyKey, "a string of 1 to 128 characters", *k);
            // For a string the reply gives its length, not its text.
            if (k->is_string()) // its length, as for a text past its column
                data[protocol::data::got] = std::to_string(text::codePoints(k->get_string()));
            return invalid(id, "\"idempotencyKey\" must be a string of 1 to 128 characters",
                           std::move(data));
        }
        keyText = k->get_string();
        key = &keyText;
    }

    const std::string_view name = method->get_string();
    // method_ is filled only for the trace's events.
    if (trace_)
        method_ = name;
    const CatalogueEntry* entry = catalogue_->find(name);
    if (!entry) {
        // An unknown method in a notification is dropped without reply.
        if (notification)
            return Handled::Silent;
        appendReply(out, before, id,
                    error(protocol::code::methodNotFound,
                          std::string(name) + " method not found in the server method list",
                          nullptr, nullptr, json::object{{protocol::data::method, name}}));
        return Handled::Replied;
    }

    // Before a method that is not immediate, the replies so far go out; a failed flush stops the
    // session before the call runs.
    if (flush && !entry->method->immediate && !flush())
        return Handled::Stopped;
    // A notification's call still runs; only its reply is dropped.
    ReplyBuffer body = call(*entry, fields.if_contains("params"), key);
    if (notification)
        return Handled::Silent;
    appendReply(out, before, id, std::move(body));
    return Handled::Replied;
}

ReplyBuffer RpcSession::call(const CatalogueEntry& entry, json::value* params,
                             const std::string* key) {
    Arguments args;
    try {
        // Uses rounded_ from parse(); arguments refused here return before the store is touched,
        // so they claim no key.
        args = readArguments(*entry.method, params, rounded_);
    } catch (const RemoteError& e) {
        return error(e.code(), e.what(), nullptr, params, e.data());
    }
    if (!key || !store_)
        return run(entry, args);

    const std::string print = fingerprint(entry, args);
    IdempotencyStore::Claim claim =
        store_->claim(*key, print, trace_ ? trace_->address : std::string());
    // The text complete() was given for this key, answered as it stands, so a repeat gets the same
    // result or error.
    if (claim.kind() == IdempotencyStore::Claim::Kind::Kept) {
        if (trace_)
            notify(trace_->events,
                   [&](ServerEvents& events) { events.keptReplyAnswered(trace_->peer, method_); });
        ReplyBuffer kept;
        kept.append(claim.keptReply());
        return kept;
    }
    // Any other kind of claim is refused with the error keptReplyRefusal() builds.
    if (claim.kind() != IdempotencyStore::Claim::Kind::Run) {
        const RemoteError refused = keptReplyRefusal(claim, *store_, entry, print);
        return error(refused.code(), refused.what(), nullptr, nullptr, refused.data());
    }
    bool refused = false;
    ReplyBuffer body = run(entry, args, &refused);
    // Arguments refused before anything was written keep nothing, as those the dispatcher
    // refuses: the terminal may correct them and send the same key again.
    if (!refused)
        claim.complete(body.joined());
    return body;
}

ReplyBuffer RpcSession::run(const CatalogueEntry& entry, Arguments& args, bool* refused) {
    try {
        RemoteObject& self = instance(entry.classIndex);
        Result result;
        {
            struct EndCall {
                RemoteObject& self;
                ~EndCall() { self.callEnded(); }
            } end{self};
            result = entry.method->invoke(self, args);
        }
        // Out and in-out values are read back from args, which invoke() may have changed.
        return resultBody(*entry.method, std::move(result), args);
    } catch (const RemoteError& e) {
        // Only invalidParams counts as refused; any other error, one from instance() included,
        // completes the claim with the error reply.
        if (refused && e.code() == protocol::code::invalidParams)
            *refused = true;
        // When the error carries no data, the data names the method.
        return error(e.code(), e.what(), &args, nullptr,
                     e.data().is_null()
                         ? json::value(json::object{{protocol::data::method, entry.remoteName}})
                         : e.data());
    } catch (const std::exception& e) {
        // A failure that says no more than its message still names the method it ended.
        return error(protocol::code::operationFailed, e.what(), &args, nullptr,
                     json::object{{protocol::data::method, entry.remoteName}});
    } catch (...) {
        return error(protocol::code::operationFailed, "The operation failed with an unknown error",
                     nullptr, nullptr, json::object{{protocol::data::method, entry.remoteName}});
    }
}

// Creates the class's object on first use in this session and keeps it for later calls; a null
// from create() throws, and run() answers that with operationFailed.
RemoteObject& RpcSession::instance(std::size_t classIndex) {
    std::unique_ptr<RemoteObject>& slot = instances_[classIndex];
    if (!slot) {
        slot = catalogue_->classes()[classIndex].create();
        if (!slot)
            throw std::runtime_error("Could not create an instance of " +
                                     catalogue_->classes()[classIndex].name);
        slot->setSession(context_);
        // Records creation order for the destructor.
        created_.push_back(classIndex);
    }
    return *slot;
}

} // namespace zelta::server
