#pragma once
// Replies kept by the request's idempotency key, so that a terminal that retries an action
// after a lost reply gets the first reply instead of running the action twice.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zelta::server {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct IdempotencyOptions {
    std::size_t capacity = 100000; // keys kept at most; the oldest go first
    std::chrono::steady_clock::duration lifetime = std::chrono::minutes(15);
    SteadyClock clock; // empty: std::chrono::steady_clock::now (tests drive their own)
};

class IdempotencyStore {
public:
    explicit IdempotencyStore(IdempotencyOptions options = {});
    IdempotencyStore(const IdempotencyStore&) = delete;
    IdempotencyStore& operator=(const IdempotencyStore&) = delete;

    class Claim;
    // Claims `key` for a request whose method and arguments `fingerprint` sums up. While
    // another request holds the key and runs, waits for its reply.
    Claim claim(const std::string& key, std::string fingerprint);

    std::size_t size() const;

private:
    struct Entry;
    using Clock = std::chrono::steady_clock;

    Clock::time_point now() const;
    void dropExpired(Clock::time_point now);
    void erase(const std::shared_ptr<Entry>& entry);
    void finish(const std::shared_ptr<Entry>& entry, std::string* reply);

    IdempotencyOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::list<std::shared_ptr<Entry>> order_; // oldest first
    std::unordered_map<std::string, std::shared_ptr<Entry>> byKey_;
};

// What a claim grants: the right to run (and then keep the reply), the kept reply, or a
// refusal because the key came with other arguments.
class IdempotencyStore::Claim {
public:
    enum class Kind { Run, Kept, Mismatch };

    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    // A Run claim given up without a reply frees the key: a waiting request then runs.
    ~Claim();

    Kind kind() const { return kind_; }
    const std::string& keptReply() const { return kept_; }
    // For a Run claim: keeps `reply` and wakes the requests waiting for it.
    void complete(std::string reply);

private:
    friend class IdempotencyStore;
    Claim(Kind kind, IdempotencyStore* store, std::shared_ptr<Entry> entry, std::string kept);

    Kind kind_;
    IdempotencyStore* store_;
    std::shared_ptr<Entry> entry_;
    std::string kept_;
};

} // namespace zelta::server
