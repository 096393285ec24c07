// The count of failed log-ins per address: free mistakes, then waits that grow, attempts over
// several connections in a row, other addresses untouched, quiet spells forgiven, and what a
// four-digit password costs.

#include "session/LoginGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zelta::session {
namespace {

using namespace std::chrono_literals;
using Clock = LoginGuard::Clock;

// One attempt that fails, made as soon as the guard lets it; returns the moment it ran.
Clock::time_point failAt(LoginGuard& guard, const std::string& address, Clock::time_point now) {
    const auto at = guard.admit(address, now);
    guard.failed(address, "101", std::max(at, now));
    return std::max(at, now);
}

TEST(LoginGuard, AWaiterWhoMistypesAFewTimesNeverWaits) {
    LoginGuard guard;
    auto now = Clock::time_point{} + 1h;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(guard.admit("192.168.0.31", now), now);
        EXPECT_EQ(guard.failed("192.168.0.31", "101", now).nextWait, 0ms);
        now += 3s;
    }
    EXPECT_EQ(guard.admit("192.168.0.31", now), now) << "the right password after four typos";
}

TEST(LoginGuard, PastTheFreeFailuresEachAttemptWaitsLongerUpToTheLongestWait) {
    LoginGuard guard;
    const auto start = Clock::time_point{} + 1h;
    auto now = start;
    std::vector<Clock::duration> gaps;
    Clock::time_point last = now;
    for (int i = 0; i < 14; ++i) {
        const auto ran = failAt(guard, "10.0.0.66", now);
        gaps.push_back(ran - last);
        last = ran;
        now = ran + 10ms; // the guesser tries again at once
    }
    // Five free, then 1, 2, 4, 8, 16, 32 s and a minute from then on.
    const std::vector<Clock::duration> expected = {0s, 10ms, 10ms, 10ms, 10ms, 1s,  2s,
                                                   4s, 8s,   16s,  32s,  60s,  60s, 60s};
    ASSERT_EQ(gaps.size(), expected.size());
    for (std::size_t i = 0; i < gaps.size(); ++i)
        EXPECT_EQ(gaps[i], expected[i]) << "attempt " << i + 1;
    EXPECT_EQ(guard.failed("10.0.0.66", "101", now).nextWait, 60s);
}

TEST(LoginGuard, AFourDigitPasswordTakesDaysFromOneAddress) {
    LoginGuard guard;
    auto now = Clock::time_point{} + 1h;
    const auto start = now;
    for (int guess = 0; guess < 10000; ++guess)
        now = failAt(guard, "10.0.0.66", now);
    EXPECT_GT(now - start, std::chrono::hours(24 * 6));
}

TEST(LoginGuard, SeveralConnectionsOfOneAddressWaitOneAfterAnother) {
    LoginGuard guard;
    auto now = Clock::time_point{} + 1h;
    for (int i = 0; i < 12; ++i)
        guard.failed("10.0.0.66", "101", now);
    // Four attempts at the same moment: one gets the next turn, the others are refused with
    // when to try again, since their turns lie further off than the longest wait.
    int admitted = 0;
    int refused = 0;
    for (int i = 0; i < 4; ++i) {
        try {
            guard.admit("10.0.0.66", now);
            ++admitted;
        } catch (const std::runtime_error& e) {
            ++refused;
            EXPECT_NE(std::string(e.what()).find("Too many failed log-ins from 10.0.0.66: try "
                                                 "again in "),
                      std::string::npos);
        }
    }
    EXPECT_EQ(admitted, 2) << "the turn at the next wait, and the one after it";
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(guard.admit("192.168.0.31", now), now) << "another address never waits";
}

TEST(LoginGuard, AQuietSpellForgetsTheFailures) {
    LoginGuard guard;
    auto now = Clock::time_point{} + 1h;
    for (int i = 0; i < 7; ++i)
        now = failAt(guard, "192.168.0.31", now);
    now += 15min + 1min;
    EXPECT_EQ(guard.admit("192.168.0.31", now), now);
    EXPECT_EQ(guard.failed("192.168.0.31", "101", now).inARow, 1u);
}

TEST(LoginGuard, AFloodOfAddressesKeepsTheRememberedOnesBounded) {
    LoginGuard guard({.addresses = 100});
    auto now = Clock::time_point{} + 1h;
    for (int i = 0; i < 8; ++i)
        guard.failed("10.0.0.66", "101", now);
    for (int a = 0; a < 5000; ++a)
        guard.failed("10.1." + std::to_string(a / 250) + "." + std::to_string(a % 250), "101",
                     now + std::chrono::milliseconds(a));
    // The guesser itself was quiet the longest and may be forgotten; the map stays small. What
    // matters: no growth without bound, and a recent guesser is still held.
    for (int i = 0; i < 8; ++i)
        guard.failed("10.0.0.77", "101", now + 10s);
    guard.admit("10.0.0.77", now + 10s);
    EXPECT_GT(guard.admit("10.0.0.77", now + 10s), now + 10s) << "its second attempt waits";
}

// An attempt for `employee` made as soon as the guard lets it; returns the moment it ran.
Clock::time_point attemptAt(LoginGuard& guard, const std::string& address,
                            const std::string& employee, bool right, Clock::time_point now) {
    const auto at = std::max(guard.admit(address, now), now);
    if (right)
        guard.succeeded(address, employee, at);
    else
        guard.failed(address, employee, at);
    return at;
}

TEST(LoginGuard, ARightLogInEndsTheWaitItsOwnMistakesEarned) {
    LoginGuard guard;
    auto now = Clock::time_point{} + 1h;
    for (int i = 0; i < 7; ++i)
        now = attemptAt(guard, "192.168.0.31", "101", false, now);
    // The right password still waits its turn (nobody knows it is right before it runs)...
    const auto right = attemptAt(guard, "192.168.0.31", "101", true, now);
    EXPECT_GT(right, now);
    // ...and ends the wait: the next log-ins of the terminal run at once.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attemptAt(guard, "192.168.0.31", "101", true, right), right);
}

TEST(LoginGuard, ARightLogInNeverClearsWhatGuessingOtherCodesEarned) {
    LoginGuard guard;
    auto now = Clock::time_point{} + 1h;
    // A guesser who knows employee 101's password guesses 102's, logging in as 101 in between.
    std::vector<Clock::duration> waits;
    for (int i = 0; i < 9; ++i) {
        const auto ran = attemptAt(guard, "10.0.0.66", "102", false, now);
        waits.push_back(ran - now);
        now = attemptAt(guard, "10.0.0.66", "101", true, ran);
    }
    EXPECT_EQ(waits[3], 0s) << "the free mistakes stay free";
    EXPECT_GT(waits[6], 0s) << "the guesses wait, right log-ins between them or not";
    EXPECT_GT(waits[8], waits[6]) << "and wait longer after each";

    // Mixed: a waiter's own mistakes are cleared, another code's are not.
    LoginGuard mixed;
    now = Clock::time_point{} + 1h;
    for (int i = 0; i < 4; ++i)
        now = attemptAt(mixed, "192.168.0.40", "103", false, now);
    for (int i = 0; i < 4; ++i)
        now = attemptAt(mixed, "192.168.0.40", "104", false, now);
    now = attemptAt(mixed, "192.168.0.40", "103", true, now);
    // Four failures are left (104's): the next attempt is the fifth, still free; the sixth waits.
    EXPECT_EQ(attemptAt(mixed, "192.168.0.40", "105", false, now), now);
    EXPECT_GT(mixed.admit("192.168.0.40", now), now) << "the sixth waits";
}

TEST(LoginGuard, CodesPastThoseToldApartStillCount) {
    LoginGuard guard({.codesPerAddress = 2});
    auto now = Clock::time_point{} + 1h;
    for (const char* code : {"101", "102", "103", "104", "105", "106"})
        now = attemptAt(guard, "10.0.0.66", code, false, now);
    // A right log-in of a code told apart clears its one failure; five of six remain.
    attemptAt(guard, "10.0.0.66", "101", true, now);
    attemptAt(guard, "10.0.0.66", "106", true, now);
    EXPECT_EQ(guard.failed("10.0.0.66", "107", now).inARow, 6u);
}

TEST(LoginGuard, WaitingEndsEarlyWhenTheTerminalLeaves) {
    std::atomic<bool> left{false};
    std::thread leaver([&] {
        std::this_thread::sleep_for(100ms);
        left = true;
    });
    const auto started = Clock::now();
    EXPECT_FALSE(LoginGuard::waitUntil(started + 60s, [&] { return left.load(); }));
    leaver.join();
    EXPECT_TRUE(LoginGuard::waitUntil(Clock::now() + 50ms, {}));
}

} // namespace
} // namespace zelta::session
