#pragma once
// The failures the terminal client reports. Each is an exception whose what() is a sentence a
// person can act on.

#include <boost/json/value.hpp>

#include <stdexcept>
#include <string>

namespace zelta::client {

// The server answered a call with an error reply. code() is the JSON-RPC error code
// (-32601 unknown method, -32602 bad arguments, -32000 an error of the operation itself, ...),
// what() the server's message unchanged, data() its "data": what a program branches on (the
// argument, the provider, the bound; docs/protocol.md), null when the reply had none.
class RemoteCallError : public std::runtime_error {
public:
    RemoteCallError(int code, const std::string& message, boost::json::value data = nullptr)
        : std::runtime_error(message), code_(code), data_(std::move(data)) {}
    int code() const noexcept { return code_; }
    const boost::json::value& data() const noexcept { return data_; }

private:
    int code_;
    boost::json::value data_;
};

// The connection could not be made, broke, timed out, or the server sent something that is
// not a reply. The message names the server's address.
class ConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply or a line did not arrive within the connection's timeout. The connection stays
// usable for reading: the part of a line already received is kept.
class TimeoutError : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

// A textual argument could not be converted to the type the method asks for, or the count of
// arguments does not fit the method. Found before anything is sent.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zelta::client
