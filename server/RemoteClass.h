#pragma once
// What a class offers to terminals: its remote methods with their argument lists, and how
// to make the per-session instance they run on. The server builds its catalogue from these.

#include "protocol/Types.h"
#include "server/SessionContext.h"

#include <boost/json/value.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelta::server {

// Types on the remote interface and their JSON form (see docs/protocol.md).
using protocol::ArgDirection;
using protocol::ArgType;

struct ArgSpec {
    std::string name;
    ArgType type;
    ArgDirection direction = ArgDirection::In;
};

// The per-session instance of a remote class. Created on the session's first call of one of
// the class's methods, destroyed when the session ends, used by one thread at a time.
class RemoteObject {
public:
    virtual ~RemoteObject() = default;
    // After each call of one of its methods, whether it succeeded or failed, before the reply
    // goes out: what the instance held for the call alone can go.
    virtual void callEnded() noexcept {}

    // The session the instance serves, set before its first call; null for an instance made
    // outside a session (a test's, say).
    const SessionContext* session() const { return session_; }
    void setSession(const SessionContext* session) { session_ = session; }

private:
    const SessionContext* session_ = nullptr;
};

// Arguments in interface order. Before the call the dispatcher has checked and normalised
// every In and InOut value against its ArgType (Integer and Word as int64 in range, Double
// as double, String as a string, Boolean as bool); Out values start as null. The method
// writes its Out and InOut values back into the same vector.
using Arguments = std::vector<boost::json::value>;

// What a method returns. Large results (a data packet of thousands of rows) may be handed
// over already serialised, written straight from the database rows: `json` then holds the
// JSON text, copied into the reply as it stands, and `value` is ignored.
struct Result {
    Result() = default;
    Result(boost::json::value v) : value(std::move(v)) {}
    static Result serialised(std::string text) {
        Result r;
        r.json = std::move(text);
        return r;
    }
    boost::json::value value;
    std::string json;
};

struct MethodSpec {
    std::string name; // the method name as the class declares it, e.g. "EchoString"
    std::vector<ArgSpec> args;
    std::optional<ArgType> result; // none: the method returns nothing
    // Runs the method. The returned value is the result (ignored when `result` is empty).
    // Failures are exceptions; their what() becomes the error reply's message.
    std::function<Result(RemoteObject& self, Arguments& args)> invoke;
    // The method answers at once: it never waits on the database, a lock or another session.
    // Its reply may then wait for the replies to the lines after it that already arrived, so
    // that they go out in one write; before any other call runs, the gathered replies go out.
    bool immediate = false;
};

// `m`, marked as answering at once.
inline MethodSpec immediate(MethodSpec m) {
    m.immediate = true;
    return m;
}

struct RemoteClass {
    std::string name; // e.g. "TServerMethods1"
    std::function<std::unique_ptr<RemoteObject>()> create;
    std::vector<MethodSpec> methods;
};

// An error raised by a method that must reach the terminal with a JSON-RPC code other than
// the generic -32000 (argument errors found inside a method, say), or with `data`: what a
// program needs to react (the argument, its limit, what was sent), the error's "data" member.
class RemoteError : public std::runtime_error {
public:
    RemoteError(int code, const std::string& message, boost::json::value data = nullptr)
        : std::runtime_error(message), code_(code), data_(std::move(data)) {}
    int code() const noexcept { return code_; }
    const boost::json::value& data() const noexcept { return data_; } // null: none

private:
    int code_;
    boost::json::value data_;
};

} // namespace zelta::server
