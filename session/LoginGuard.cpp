/*
 * Counts failed log-ins per address in records_, guarded by mutex_. Before an attempt, admit()
 * reserves a moment in the address's next field, or admitNow() refuses an early attempt.
 * Afterwards, failed() adds a failure and succeeded() removes that code's share. waitUntil()
 * sleeps outside any lock, so a waiting address never blocks others.
 */
#include "session/LoginGuard.h"

#include "protocol/Words.h"
#include "server/RemoteClass.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace zelta::session {

LoginGuard::LoginGuard(LoginGuardLimits limits) : limits_(limits) {}

// With the defaults, 4 failures wait 0, 5 wait 1000 ms, 6 wait 2000 ms, and 11 would wait 64000 ms
// but are capped to 60000. Doublings stop at 30 so the shift stays in range.
std::chrono::milliseconds LoginGuard::waitAfter(std::uint32_t failures) const {
    if (failures < limits_.freeFailures)
        return std::chrono::milliseconds(0);
    const std::uint32_t doublings = std::min<std::uint32_t>(failures - limits_.freeFailures, 30);
    const auto wait = limits_.firstWait * (std::int64_t{1} << doublings);
    return std::min(wait, limits_.longestWait);
}

void LoginGuard::forgetQuiet(Clock::time_point now) {
    // A record whose reserved moment is still ahead is kept even when quiet, so a queued attempt
    // does not lose its place.
    std::erase_if(records_, [&](const auto& entry) {
        return now - entry.second.lastFailure >= limits_.forgetAfter && entry.second.next <= now;
    });
}

LoginGuard::Clock::time_point LoginGuard::admit(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(address);
    if (it == records_.end())
        return now;
    Record& record = it->second;
    if (now - record.lastFailure >= limits_.forgetAfter && record.next <= now) {
        records_.erase(it);
        return now;
    }
    // Should this attempt fail too, the next one waits as long as its failure asks.
    const auto wait = waitAfter(record.failures + 1);
    if (wait.count() == 0)
        return now;
    const auto slot = std::max(now, record.next);
    if (slot - now > limits_.longestWait) {
        // A slot 75 s away with a 60 s longest wait says to try again in 15 s, rounded up.
        const auto seconds =
            std::chrono::ceil<std::chrono::seconds>(slot - now - limits_.longestWait).count();
        throw server::RemoteError(
            protocol::code::operationFailed,
            "Too many failed log-ins from " + address + ": try again in " +
                std::to_string(seconds) + " s",
            boost::json::object{{protocol::data::limit, "failed log-ins from one address"}});
    }
    record.next = slot + wait;
    return slot;
}

void LoginGuard::admitNow(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(address);
    if (it == records_.end())
        return;
    Record& record = it->second;
    if (now - record.lastFailure >= limits_.forgetAfter && record.next <= now) {
        records_.erase(it);
        return;
    }
    // As admit(), but an attempt whose moment has not come is refused instead of waiting.
    const auto wait = waitAfter(record.failures + 1);
    if (wait.count() == 0)
        return;
    if (record.next > now) {
        // A next 2.3 s away says 3 s, and nothing is reserved.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(record.next - now).count();
        throw server::RemoteError(
            protocol::code::operationFailed,
            "Too many failed log-ins from " + address + ": try again in " +
                std::to_string(seconds) + " s",
            boost::json::object{{protocol::data::limit, "failed log-ins from one address"}});
    }
    record.next = now + wait;
}

LoginGuard::Failure LoginGuard::failed(const std::string& address, const std::string& employee,
                                       Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Eviction happens only for a new address arriving when the table is full.
    if (records_.size() >= limits_.addresses && !records_.contains(address)) {
        forgetQuiet(now);
        if (records_.size() >= limits_.addresses) {
            // Every one is recent: the one quiet the longest goes.
            const auto oldest = std::min_element(
                records_.begin(), records_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastFailure < b.second.lastFailure;
                });
            records_.erase(oldest);
        }
    }
    Record& record = records_[address];
    // A record kept past the quiet spell by a pending slot starts counting again from zero.
    if (record.failures > 0 && now - record.lastFailure >= limits_.forgetAfter) {
        record.failures = 0;
        record.byEmployee.clear();
    }
    ++record.failures;
    record.lastFailure = now;
    const auto code = std::find_if(record.byEmployee.begin(), record.byEmployee.end(),
                                   [&](const auto& entry) { return entry.first == employee; });
    // Codes beyond codesPerAddress still raise failures, but have no entry for succeeded() to
    // subtract.
    if (code != record.byEmployee.end())
        ++code->second;
    else if (record.byEmployee.size() < limits_.codesPerAddress)
        record.byEmployee.emplace_back(employee, 1);
    // The wait reported is the one the next attempt faces: the 6th failure with the defaults
    // reports 2000 ms.
    return {record.failures, waitAfter(record.failures)};
}

void LoginGuard::succeeded(const std::string& address, const std::string& employee,
                           Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(address);
    if (it == records_.end())
        return;
    Record& record = it->second;
    const auto code = std::find_if(record.byEmployee.begin(), record.byEmployee.end(),
                                   [&](const auto& entry) { return entry.first == employee; });
    if (code == record.byEmployee.end())
        return;
    // Failures 7 with 3 from this code leave 4. The record goes only when nothing is left and no
    // reserved moment lies ahead; otherwise, a count below the free limit pulls next back to now.
    record.failures -= std::min(record.failures, code->second);
    record.byEmployee.erase(code);
    // Nothing left to wait for: the next attempt runs at once, queued ones included.
    if (record.failures == 0 && record.next <= now)
        records_.erase(it);
    else if (waitAfter(record.failures).count() == 0)
        record.next = std::min(record.next, now);
}

// The abandoned check comes before the time check, so a terminal that left returns false even once
// the moment has come. Sleeps last at most 250 ms.
bool LoginGuard::waitUntil(Clock::time_point until, const std::function<bool()>& abandoned) {
    for (;;) {
        if (abandoned && abandoned())
            return false;
        const auto now = Clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - now, std::chrono::milliseconds(250)));
    }
}

} // namespace zelta::session
