#pragma once
// The words of the protocol both sides spell the same: the error codes the server answers
// with, the request's idempotency member and the members of an error's "data"
// (docs/protocol.md).

#include <string_view>

namespace zelta::protocol {

// JSON-RPC's codes, and the server's own two.
namespace code {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
// The operation itself failed (a database error, a bound of the server); the message says why.
inline constexpr int operationFailed = -32000;
// A kept call was claimed but never answered: it may have run, and is never run again.
inline constexpr int outcomeUnknown = -32001;
} // namespace code

// Every -32602 message starts so: "Invalid params: argument vCodigo needs ...".
inline constexpr std::string_view invalidParamsPrefix = "Invalid params: ";

// The request's member that asks for a kept reply: a retry with the same key gets it.
inline constexpr std::string_view idempotencyKey = "idempotencyKey";

// The members of an error's "data": what a program needs to react.
namespace data {
inline constexpr std::string_view argument = "argument";   // the argument's name
inline constexpr std::string_view limit = "limit";         // what it takes, or the bound
inline constexpr std::string_view got = "got";             // what was sent instead
inline constexpr std::string_view missing = "missing";     // true: it was not sent
inline constexpr std::string_view position = "position";   // a value by its place, from 1
inline constexpr std::string_view max = "max";             // a bound's number
inline constexpr std::string_view method = "method";       // a reused key: its first method
inline constexpr std::string_view arguments = "arguments"; // a reused key: those that differ
inline constexpr std::string_view outcome = "outcome";     // a kept call: "unknown", "not run"
inline constexpr std::string_view journal = "journal";     // the kept replies' file
inline constexpr std::string_view sqlState = "sqlState";   // a database error's SQLSTATE
inline constexpr std::string_view gdsCode = "gdsCode";     // and its code
inline constexpr std::string_view exception = "exception"; // a raised exception's name
inline constexpr std::string_view text = "text";           // and its text
inline constexpr std::string_view database = "database";   // the database's whole message
inline constexpr std::string_view provider = "provider";   // the provider the call named
inline constexpr std::string_view member = "member";       // a request's member that is wrong
inline constexpr std::string_view byte = "byte";           // where a line stops being JSON
inline constexpr std::string_view min = "min";             // a bound's least number
} // namespace data

} // namespace zelta::protocol
