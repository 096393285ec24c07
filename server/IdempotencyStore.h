#pragma once
// Replies kept by the request's idempotency key, so that a terminal that retries an action
// after a lost reply gets the first reply instead of running the action twice.
//
// What is kept is bounded per address and in total, in keys and in bytes. Nothing kept is
// dropped before its lifetime has passed: a terminal that floods the store with keys fills
// its own share and is then refused, and never pushes out another terminal's reply, which
// that terminal may still need for a retry.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelta::server {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct IdempotencyOptions {
    std::size_t capacity = 100000; // keys kept at most, all addresses together
    std::chrono::steady_clock::duration lifetime = std::chrono::minutes(15);
    SteadyClock clock; // empty: std::chrono::steady_clock::now (tests drive their own)
    // Bytes kept at most (keys, the calls' arguments and the replies), all addresses together.
    std::size_t maxBytes = std::size_t{64} * 1024 * 1024;
    // The share of one address, in keys and in bytes. A terminal needs a key for each action
    // of the last `lifetime`: a busy waiter's handheld makes a few hundred, of a few hundred
    // bytes each.
    std::size_t capacityPerAddress = 1000;
    std::size_t maxBytesPerAddress = std::size_t{4} * 1024 * 1024;
};

class IdempotencyStore {
public:
    explicit IdempotencyStore(IdempotencyOptions options = {});
    IdempotencyStore(const IdempotencyStore&) = delete;
    IdempotencyStore& operator=(const IdempotencyStore&) = delete;

    class Claim;
    // Claims `key` for a request from `address` whose method and arguments `fingerprint` sums
    // up. While another request holds the key and runs, waits for its reply.
    Claim claim(const std::string& key, std::string fingerprint, std::string_view address = {});

    std::size_t size() const;
    std::size_t bytes() const;
    const IdempotencyOptions& options() const { return options_; }

private:
    struct Entry;
    struct Share {
        std::size_t keys = 0;
        std::size_t bytes = 0;
    };
    using Clock = std::chrono::steady_clock;

    Clock::time_point now() const;
    void dropExpired(Clock::time_point now);
    void erase(const std::shared_ptr<Entry>& entry);
    void finish(const std::shared_ptr<Entry>& entry, std::string* reply);
    bool fits(const Share& share, std::size_t keys, std::size_t bytes) const;

    IdempotencyOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::list<std::shared_ptr<Entry>> order_; // oldest first
    std::unordered_map<std::string, std::shared_ptr<Entry>> byKey_;
    std::unordered_map<std::string, Share> byAddress_; // addresses that hold keys
    Share total_;
};

// What a claim grants: the right to run (and then keep the reply), the kept reply, or a
// refusal.
class IdempotencyStore::Claim {
public:
    enum class Kind {
        Run,      // run the call, then complete() with its reply
        Kept,     // the call ran before: keptReply() is its reply
        Mismatch, // the key came before with another method or other arguments
        Full,     // the address's share or the store is full: do not run the call
        NotKept,  // the call ran before, but its reply was past what may be kept
    };

    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    // A Run claim given up without a reply frees the key: a waiting request then runs.
    ~Claim();

    Kind kind() const { return kind_; }
    const std::string& keptReply() const { return kept_; }
    // For a Mismatch: the fingerprint the key was first claimed with, to tell what differs.
    const std::string& keptFingerprint() const { return kept_; }
    // For a Run claim: keeps `reply` (or, past the bounds, that the call ran) and wakes the
    // requests waiting for it.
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
