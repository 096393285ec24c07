#pragma once
// Failed log-ins (dspFuncionarios finding no employee for a code and password), counted per
// terminal address for all sessions of a server. A few failures in a row cost nothing, so a
// waiter who mistypes notices nothing; past them, each further attempt from that address waits
// its turn, longer after every failure, and attempts from one address made at the same time
// over several connections wait one after another. Other addresses are never slowed. An
// address's failures are forgotten after a quiet spell without one.
//
// A right log-in clears the failures its own employee code earned on that address, so a waiter
// who mistyped and then got it right waits no longer; it never clears those earned by guessing
// other codes, or a guesser who knows one password could log in with it between guesses and
// never wait.
//
// With the defaults a four-digit password takes one address about 7 days to run through
// (10,000 attempts a minute apart), against seconds without the guard.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelta::session {

struct LoginGuardLimits {
    std::uint32_t freeFailures = 5;                        // in a row, before an attempt waits
    std::chrono::milliseconds firstWait{1000};             // doubled after each further failure...
    std::chrono::milliseconds longestWait{60000};          // ...up to this
    std::chrono::milliseconds forgetAfter{15 * 60 * 1000}; // without a failure
    std::size_t addresses = 10000; // remembered at most; the quietest go first
    // Employee codes told apart per address; the failures of further codes count all the same,
    // but no right log-in clears them.
    std::size_t codesPerAddress = 64;
};

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginGuard(LoginGuardLimits limits = {});

    // Before an attempt from `address` runs: the moment it may run (now, unless the address
    // failed too often), taken for it so that the next attempt of the address comes after it.
    // Throws, saying when to try again, when that moment is further away than the longest
    // wait (attempts queued over many connections).
    Clock::time_point admit(const std::string& address, Clock::time_point now = Clock::now());
    // For an attempt that cannot wait (one inside a transaction, holding a turn at the
    // database): admitted if it may run now, else refused (throws, saying when to try again)
    // without taking a moment from the address's next attempt.
    void admitNow(const std::string& address, Clock::time_point now = Clock::now());

    struct Failure {
        std::uint32_t inARow = 0;
        std::chrono::milliseconds nextWait{0};
    };
    // The attempt for `employee` (its code as sent) found no employee.
    Failure failed(const std::string& address, const std::string& employee,
                   Clock::time_point now = Clock::now());

    // The attempt for `employee` found the employee: the failures that code earned on the
    // address are forgotten, no others.
    void succeeded(const std::string& address, const std::string& employee,
                   Clock::time_point now = Clock::now());

    // Waits until `until`, checking `abandoned` (may be empty) every quarter second; false when
    // it said the terminal left.
    static bool waitUntil(Clock::time_point until, const std::function<bool()>& abandoned);

private:
    struct Record {
        std::uint32_t failures = 0; // of every code, those below included
        // The failures of each code, as many codes as the limits tell apart.
        std::vector<std::pair<std::string, std::uint32_t>> byEmployee;
        Clock::time_point lastFailure;
        Clock::time_point next; // the earliest moment of the address's next attempt
    };
    std::chrono::milliseconds waitAfter(std::uint32_t failures) const;
    void forgetQuiet(Clock::time_point now);

    const LoginGuardLimits limits_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
};

} // namespace zelta::session
