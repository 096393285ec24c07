/*
 * Builds the fingerprint of a call that carries an idempotency key, and turns a claim the store
 * refuses into the RemoteError the terminal receives. A fingerprint holds the ASCII-uppercased
 * remote name on its first line and one serialised argument on each following line. When a key
 * comes back with a different fingerprint, the two are compared line by line to name the differing
 * method or arguments. Full and NotKept refusals quote the store's configured limits in their
 * messages. Run and Kept are not refusals and throw logic_error.
 */
#include "server/KeptReplies.h"

#include "protocol/Words.h"
#include "server/Replies.h"
#include "text/Case.h"

#include <boost/json/serialize.hpp>

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace zelta::server {

namespace json = boost::json;

namespace {

// The in and in-out arguments (or the method) in which a key's first request and `fingerprint`
// differ: {"arguments":["vQuantidade"]}, or {"method":"TServerMethods1.CRIAMC"}.
json::value mismatch(const CatalogueEntry& entry, const std::string& kept,
                     const std::string& fingerprint) {
    // Splits on LF into views that point into `f`. The piece after the last LF is always pushed,
    // so every fingerprint gives at least one line and front() below always has one to read.
    const auto lines = [](const std::string& f) {
        std::vector<std::string_view> out;
        std::string_view rest(f);
        for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos;
             rest.remove_prefix(nl + 1))
            out.push_back(rest.substr(0, nl));
        out.push_back(rest);
        return out;
    };
    const auto first = lines(kept), now = lines(fingerprint);
    if (first.front() != now.front())
        return json::object{{protocol::data::method, first.front()}};
    json::array differing;
    const auto& args = entry.method->args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::size_t line = i + 1;
        // Out arguments carry nothing the caller sent, so they never count as differing.
        if (args[i].direction == ArgDirection::Out)
            continue;
        // A line that is missing on either side, from a different argument count, counts as
        // differing.
        if (line >= first.size() || line >= now.size() || first[line] != now[line])
            differing.emplace_back(args[i].name);
    }
    return json::object{{protocol::data::arguments, std::move(differing)}};
}

// Truncates to whole minutes: 90 s gives "1 minute" and 30 s gives "0 minutes".
std::string minutes(std::chrono::steady_clock::duration d) {
    const auto m = std::chrono::duration_cast<std::chrono::minutes>(d).count();
    return m == 1 ? "1 minute" : std::to_string(m) + " minutes";
}

} // namespace

// Serialised JSON escapes control characters inside strings, so each argument stays on one line.
// Example: name "criamc" with [5,"a"] gives CRIAMC, 5 and "a" on three lines.
std::string fingerprint(const CatalogueEntry& entry, const Arguments& args) {
    std::string f = text::asciiUpper(entry.remoteName);
    for (const json::value& v : args) {
        f += '\n';
        f += json::serialize(v);
    }
    return f;
}

RemoteError keptReplyRefusal(const IdempotencyStore::Claim& claim, const IdempotencyStore& store,
                             const CatalogueEntry& entry, const std::string& fingerprint) {
    switch (claim.kind()) {
    case IdempotencyStore::Claim::Kind::Mismatch:
        // The data names what differs, so the program can see which argument changed.
        return RemoteError(protocol::code::operationFailed,
                           "Idempotency key reused with different arguments",
                           mismatch(entry, claim.keptFingerprint(), fingerprint));
    case IdempotencyStore::Claim::Kind::Full: {
        // The call did not run, so the message lists every limit that may have refused it, per
        // address and overall, and the key lifetime.
        const IdempotencyOptions& o = store.options();
        return RemoteError(
            protocol::code::operationFailed,
            "Too many replies kept for retries: the call did not run. The server keeps " +
                std::to_string(o.capacityPerAddress) + " keys and " +
                mebibytes(o.maxBytesPerAddress) + " per terminal address, " +
                std::to_string(o.capacity) + " keys and " + mebibytes(o.maxBytes) +
                " in all, each for " + minutes(o.lifetime) +
                "; send it again once older keys have expired.",
            json::object{{protocol::data::limit, "replies kept for retries"},
                         {protocol::data::outcome, "not run"}});
    }
    case IdempotencyStore::Claim::Kind::NotKept:
        // The call did run; the message says so, so the program does not send it again as if it
        // had not.
        return RemoteError(
            protocol::code::operationFailed,
            "This call already ran with this idempotency key, but its reply was too "
            "large to keep for a retry (at most " +
                mebibytes(store.options().maxBytesPerAddress) +
                " per terminal address); it did not run again.",
            json::object{{protocol::data::limit, "bytes of replies kept for one address"},
                         {protocol::data::max, store.options().maxBytesPerAddress},
                         {protocol::data::outcome, "ran"}});
    case IdempotencyStore::Claim::Kind::Unknown:
        // A code of its own, outcomeUnknown, lets a program tell this case apart from the
        // operationFailed refusals.
        return RemoteError(
            protocol::code::outcomeUnknown,
            "Outcome unknown: the server stopped while the first call with this "
            "idempotency key ran, so whether it took effect cannot be known; it did not "
            "run again. Read what it writes (the table's items) before sending it "
            "again, with a new key.",
            json::object{{protocol::data::outcome, "unknown"}});
    case IdempotencyStore::Claim::Kind::Unrecorded:
        // The data carries the journal's path alongside the store's problem text.
        return RemoteError(
            protocol::code::operationFailed,
            "Not run: the server cannot record this call's idempotency key (" + claim.problem() +
                "). Send it again in a moment; if this persists, the operator must "
                "let the program write that file (see the server's log).",
            json::object{{protocol::data::outcome, "not run"},
                         {protocol::data::journal, store.options().journal.string()}});
    // Run and Kept leave the switch and reach the throw; only the other kinds may be passed.
    case IdempotencyStore::Claim::Kind::Run:
    case IdempotencyStore::Claim::Kind::Kept:
        break;
    }
    throw std::logic_error("a claim that runs or has its reply is no refusal");
}

} // namespace zelta::server
