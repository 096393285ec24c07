#pragma once
// What a call may learn about the connection it serves: where its terminal is, and whether
// anybody still waits for its reply. Every instance of a remote class made by a session gets
// its session's context before its first call.

#include <string>

namespace zelta::server {

class SessionContext {
public:
    virtual ~SessionContext() = default;
    // The terminal's network address without its port ("192.168.0.31", "fe80::1"); empty
    // when it is not known.
    virtual const std::string& address() const = 0;
    // True once the terminal has closed or lost its connection, or the server is ending the
    // session (Stop, shutdown): the call's reply would reach nobody. One system call, meant
    // for the steps of a long call, which stops at its next step.
    virtual bool abandoned() const = 0;
};

} // namespace zelta::server
