#pragma once
// Replies kept by the request's idempotency key, so that a terminal that retries an action
// after a lost reply gets the first reply instead of running the action twice.
//
// What is kept is bounded per address and in total, in keys and in bytes. Nothing kept is
// dropped before its lifetime has passed: a terminal that floods the store with keys fills
// its own share and is then refused, and never pushes out another terminal's reply, which
// that terminal may still need for a retry.
//
// With a journal (IdempotencyOptions::journal) the keys outlive the program: a claim is on the
// disk before its call runs and a reply before it is sent, and a new store reads them back.
// A key whose call was claimed but never answered before the program stopped has an outcome
// nobody can know: its retries are refused, never run.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelta::server {

class ReplyJournal;
class ServerEvents;
struct JournalRecord;

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
using WallClock = std::function<std::chrono::system_clock::time_point()>;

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
    // The file that keeps the keys across a restart (see ReplyJournal.h); empty: memory only.
    std::filesystem::path journal{};
    // The journal is rewritten without what expired once it passes this and twice its size
    // after the last rewrite.
    std::uint64_t journalRewriteBytes = std::uint64_t{16} * 1024 * 1024;
    // The system's clock, which the journal's times are read by after a restart (empty:
    // std::chrono::system_clock::now).
    WallClock wallClock{};
};

class IdempotencyStore {
public:
    // Reads the journal back, if the options name one, and reports to `events` (may be null)
    // what it found and what fails with it.
    explicit IdempotencyStore(IdempotencyOptions options = {}, ServerEvents* events = nullptr);
    ~IdempotencyStore();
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
    std::shared_ptr<Entry> insert(const std::string& key, std::string fingerprint,
                                  std::string_view address, Clock::time_point keptUntil);
    void keepReply(Entry& entry, std::string* reply);

    // The journal; all under mutex_.
    struct Replay;
    void openJournal(Clock::time_point now);
    void replay(JournalRecord&& record, Replay& replay);
    // `claiming`, when given, is left out: its claim is the record about to be appended.
    void rewriteJournal(Clock::time_point now, const Entry* claiming = nullptr);
    // Writes `record`, rewriting the journal first when it is due; false (reported) on failure.
    bool record(const JournalRecord& record, Clock::time_point now,
                const Entry* claiming = nullptr);
    std::int64_t wallUntil(Clock::time_point until, Clock::time_point now) const;
    void journalFailed(const std::string& problem);

    IdempotencyOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::list<std::shared_ptr<Entry>> order_; // oldest first
    std::unordered_map<std::string, std::shared_ptr<Entry>> byKey_;
    std::unordered_map<std::string, Share> byAddress_; // addresses that hold keys
    Share total_;
    ServerEvents* events_;
    std::unique_ptr<ReplyJournal> journal_; // open and read back; null without one or on failure
    std::string journalProblem_;            // why the journal cannot be written, while it cannot
    bool journalReported_ = false;          // journalProblem_ was reported
    Clock::time_point openAgainAt_{};
    std::uint64_t rewriteAt_ = 0;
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
        // Claimed before the program stopped, never answered: whether the call took effect
        // cannot be known. Do not run it.
        Unknown,
        // The journal cannot record the claim: do not run the call. problem() says why.
        Unrecorded,
    };

    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    // A Run claim given up without a reply frees the key: a waiting request then runs.
    ~Claim();

    Kind kind() const { return kind_; }
    const std::string& keptReply() const { return kept_; }
    // For a Mismatch: the fingerprint the key was first claimed with, to tell what differs.
    const std::string& keptFingerprint() const { return kept_; }
    // For Unrecorded: what fails with the journal, naming its file.
    const std::string& problem() const { return kept_; }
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
