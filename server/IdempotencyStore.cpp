#include "server/IdempotencyStore.h"

#include "server/ReplyJournal.h"
#include "server/ServerEvents.h"

#include <algorithm>
#include <utility>

namespace zelta::server {

namespace {

// What an entry costs beyond its texts: the entry, its place in the order and in the map.
constexpr std::size_t entryOverhead = 256;
// A journal that could not be opened is tried again on a keyed call at most this often.
constexpr auto openAgainEvery = std::chrono::seconds(5);

using Milliseconds = std::chrono::milliseconds;

} // namespace

struct IdempotencyStore::Entry {
    std::string key;
    std::string fingerprint;
    std::string address;
    bool running = true;
    bool abandoned = false;
    bool notKept = false; // ran, but its reply was past the bounds
    bool unknown = false; // claimed before a restart, never answered
    std::string reply;
    std::size_t bytes = 0; // as counted in the shares
    // While running: the claim's time plus the lifetime (what an unanswered claim is kept for).
    Clock::time_point keptUntil{};
    std::list<std::shared_ptr<Entry>>::iterator place{};
    bool listed = true;
};

// What reading the journal back met.
struct IdempotencyStore::Replay {
    Clock::time_point now;
    std::int64_t wallNow = 0; // milliseconds since 1970
    std::size_t refused = 0;  // claims past the bounds
};

IdempotencyStore::IdempotencyStore(IdempotencyOptions options, ServerEvents* events)
    : options_(std::move(options)), events_(events) {
    if (options_.capacity == 0)
        options_.capacity = 1;
    if (options_.capacityPerAddress == 0)
        options_.capacityPerAddress = 1;
    if (!options_.journal.empty()) {
        std::lock_guard lock(mutex_);
        openJournal(now());
    }
}

IdempotencyStore::~IdempotencyStore() = default;

IdempotencyStore::Clock::time_point IdempotencyStore::now() const {
    return options_.clock ? options_.clock() : Clock::now();
}

std::size_t IdempotencyStore::size() const {
    std::lock_guard lock(mutex_);
    return byKey_.size();
}

std::size_t IdempotencyStore::bytes() const {
    std::lock_guard lock(mutex_);
    return total_.bytes;
}

bool IdempotencyStore::fits(const Share& share, std::size_t keys, std::size_t bytes) const {
    return share.keys + keys <= options_.capacityPerAddress &&
           share.bytes + bytes <= options_.maxBytesPerAddress &&
           total_.keys + keys <= options_.capacity && total_.bytes + bytes <= options_.maxBytes;
}

void IdempotencyStore::erase(const std::shared_ptr<Entry>& listed) {
    // `listed` may be the order's own pointer, which goes with its place.
    const std::shared_ptr<Entry> entry = listed;
    if (!entry->listed)
        return;
    entry->listed = false;
    byKey_.erase(entry->key);
    order_.erase(entry->place);
    total_.keys -= 1;
    total_.bytes -= entry->bytes;
    auto share = byAddress_.find(entry->address);
    share->second.keys -= 1;
    share->second.bytes -= entry->bytes;
    if (share->second.keys == 0)
        byAddress_.erase(share);
}

// Replies are kept in about the order they were made, so expired ones gather at the front.
void IdempotencyStore::dropExpired(Clock::time_point now) {
    while (!order_.empty() && !order_.front()->running && order_.front()->keptUntil <= now)
        erase(order_.front());
}

// A new running entry, or null when the bounds leave no room for it.
std::shared_ptr<IdempotencyStore::Entry> IdempotencyStore::insert(const std::string& key,
                                                                  std::string fingerprint,
                                                                  std::string_view address,
                                                                  Clock::time_point keptUntil) {
    const std::size_t cost = entryOverhead + key.size() + fingerprint.size();
    Share& share = byAddress_[std::string(address)];
    if (!fits(share, 1, cost)) {
        if (share.keys == 0)
            byAddress_.erase(std::string(address));
        return nullptr;
    }
    auto entry = std::make_shared<Entry>();
    entry->key = key;
    entry->fingerprint = std::move(fingerprint);
    entry->address = address;
    entry->bytes = cost;
    entry->keptUntil = keptUntil;
    entry->place = order_.insert(order_.end(), entry);
    byKey_.emplace(key, entry);
    share.keys += 1;
    share.bytes += cost;
    total_.keys += 1;
    total_.bytes += cost;
    return entry;
}

// Ends a running entry with `reply`, or with only the fact that it ran when the reply is past
// the bounds (or null).
void IdempotencyStore::keepReply(Entry& entry, std::string* reply) {
    entry.running = false;
    Share& share = byAddress_[entry.address];
    if (reply && fits(share, 0, reply->size())) {
        entry.reply = std::move(*reply);
        entry.bytes += entry.reply.size();
        share.bytes += entry.reply.size();
        total_.bytes += entry.reply.size();
    } else {
        // Past the bounds: what is kept is that the call ran, so that a retry does not run it
        // again.
        entry.notKept = true;
    }
    // Expiry runs from the reply, so the entry moves behind the replies kept earlier.
    order_.splice(order_.end(), order_, entry.place);
}

IdempotencyStore::Claim IdempotencyStore::claim(const std::string& key, std::string fingerprint,
                                                std::string_view address) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto t = now();
        dropExpired(t);
        auto found = byKey_.find(key);
        if (found != byKey_.end() && !found->second->running && found->second->keptUntil <= t) {
            erase(found->second);
            found = byKey_.end();
        }
        if (found == byKey_.end()) {
            if (!options_.journal.empty() && !journal_ && t >= openAgainAt_)
                openJournal(t);
            if (!options_.journal.empty() && !journal_)
                return Claim(Claim::Kind::Unrecorded, nullptr, nullptr, journalProblem_);
            auto entry = insert(key, std::move(fingerprint), address, t + options_.lifetime);
            if (!entry)
                return Claim(Claim::Kind::Full, nullptr, nullptr, {});
            if (journal_) {
                JournalRecord claimed{JournalRecord::Type::Claim,
                                      key,
                                      wallUntil(entry->keptUntil, t),
                                      std::string(address),
                                      entry->fingerprint,
                                      {}};
                if (!record(claimed, t, entry.get())) {
                    erase(entry);
                    return Claim(Claim::Kind::Unrecorded, nullptr, nullptr, journalProblem_);
                }
            }
            return Claim(Claim::Kind::Run, this, std::move(entry), {});
        }
        std::shared_ptr<Entry> entry = found->second;
        if (entry->fingerprint != fingerprint)
            return Claim(Claim::Kind::Mismatch, nullptr, nullptr, entry->fingerprint);
        if (entry->unknown)
            return Claim(Claim::Kind::Unknown, nullptr, nullptr, {});
        // The entry may be dropped from the store while we wait (it expires); we hold it.
        finished_.wait(lock, [&] { return !entry->running || entry->abandoned; });
        if (entry->notKept)
            return Claim(Claim::Kind::NotKept, nullptr, nullptr, {});
        if (!entry->abandoned)
            return Claim(Claim::Kind::Kept, nullptr, nullptr, entry->reply);
        // The first request gave up without a reply: claim the key afresh.
    }
}

void IdempotencyStore::finish(const std::shared_ptr<Entry>& entry, std::string* reply) {
    {
        std::lock_guard lock(mutex_);
        const auto t = now();
        if (reply) {
            entry->keptUntil = t + options_.lifetime;
            if (entry->listed) {
                keepReply(*entry, reply);
                // Written before the reply is sent. Should it fail, a retry after a restart
                // learns that the outcome is unknown, which is still true.
                if (journal_) {
                    JournalRecord replied{entry->notKept ? JournalRecord::Type::Ran
                                                         : JournalRecord::Type::Reply,
                                          entry->key,
                                          wallUntil(entry->keptUntil, t),
                                          {},
                                          {},
                                          {}};
                    if (!entry->notKept)
                        replied.reply = entry->reply;
                    record(replied, t);
                }
            } else {
                entry->running = false;
                entry->reply = std::move(*reply);
            }
        } else {
            entry->abandoned = true;
            const bool listed = entry->listed;
            erase(entry);
            if (journal_ && listed)
                record({JournalRecord::Type::Released, entry->key, 0, {}, {}, {}}, t);
        }
    }
    finished_.notify_all();
}

std::int64_t IdempotencyStore::wallUntil(Clock::time_point until, Clock::time_point now) const {
    const auto wall = options_.wallClock ? options_.wallClock() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<Milliseconds>(wall.time_since_epoch() + (until - now))
        .count();
}

void IdempotencyStore::journalFailed(const std::string& problem) {
    journalProblem_ = problem;
    if (journalReported_)
        return;
    journalReported_ = true;
    notify(events_, [&](ServerEvents& e) {
        e.keptRepliesJournal(ServerEvents::Level::Error,
                             "Kept replies cannot be written: " + problem +
                                 ". Calls with an idempotency key are refused (they do not run) "
                                 "until the file can be written again; calls without one go on. "
                                 "The account that runs the program must be able to write the "
                                 "program's folder and this file, on a disk with room.");
    });
}

bool IdempotencyStore::record(const JournalRecord& record, Clock::time_point now,
                              const Entry* claiming) {
    try {
        if (!journal_->intact() || journal_->size() > rewriteAt_) {
            try {
                rewriteJournal(now, claiming);
            } catch (...) {
                // A journal that is too long only costs time: while it cannot be rewritten,
                // records still go at its end.
                if (!journal_->intact())
                    throw;
                rewriteAt_ = 2 * journal_->size();
            }
        }
        journal_->append(record);
    } catch (const std::exception& e) {
        journalFailed(e.what());
        return false;
    }
    if (journalReported_) {
        journalReported_ = false;
        journalProblem_.clear();
        notify(events_, [&](ServerEvents& e) {
            e.keptRepliesJournal(ServerEvents::Level::Info,
                                 "Kept replies are written again to " + journal_->file().string());
        });
    }
    return true;
}

void IdempotencyStore::rewriteJournal(Clock::time_point now, const Entry* claiming) {
    dropExpired(now);
    std::string framed;
    for (const std::shared_ptr<Entry>& entry : order_) {
        // A claim that fails to be appended must not be in the journal either: its call does
        // not run, and a retry after a restart would find its outcome unknown.
        if ((!entry->running && entry->keptUntil <= now) || entry.get() == claiming)
            continue;
        const std::int64_t until = wallUntil(entry->keptUntil, now);
        framed += ReplyJournal::frame({JournalRecord::Type::Claim,
                                       entry->key,
                                       until,
                                       entry->address,
                                       entry->fingerprint,
                                       {}});
        if (entry->running || entry->unknown)
            continue;
        if (entry->notKept)
            framed +=
                ReplyJournal::frame({JournalRecord::Type::Ran, entry->key, until, {}, {}, {}});
        else
            framed += ReplyJournal::frame(
                {JournalRecord::Type::Reply, entry->key, until, {}, {}, entry->reply});
    }
    journal_->rewrite(framed);
    rewriteAt_ = std::max(options_.journalRewriteBytes, 2 * journal_->size());
}

void IdempotencyStore::replay(JournalRecord&& record, Replay& replay) {
    // Read by the system's clock, kept by the steady one; a clock set back keeps a record no
    // longer than a fresh one.
    const auto until =
        replay.now +
        std::min<Clock::duration>(Milliseconds(record.until - replay.wallNow), options_.lifetime);
    auto found = byKey_.find(record.key);
    switch (record.type) {
    case JournalRecord::Type::Claim: {
        // As the store did when the claim came: what had expired made room.
        dropExpired(until - options_.lifetime);
        if (found != byKey_.end())
            erase(found->second); // claimed anew after it expired
        if (!insert(record.key, std::move(record.fingerprint), record.address, until))
            ++replay.refused;
        return;
    }
    case JournalRecord::Type::Reply:
    case JournalRecord::Type::Ran:
        if (found == byKey_.end() || !found->second->running)
            return;
        found->second->keptUntil = until;
        keepReply(*found->second,
                  record.type == JournalRecord::Type::Reply ? &record.reply : nullptr);
        return;
    case JournalRecord::Type::Released:
        if (found != byKey_.end() && found->second->running)
            erase(found->second);
        return;
    }
}

void IdempotencyStore::openJournal(Clock::time_point now) {
    openAgainAt_ = now + openAgainEvery;
    const auto wall = options_.wallClock ? options_.wallClock() : std::chrono::system_clock::now();
    Replay replayed{now, std::chrono::duration_cast<Milliseconds>(wall.time_since_epoch()).count()};
    ReplyJournal::ReadResult read;
    try {
        auto journal = std::make_unique<ReplyJournal>(options_.journal);
        read = ReplyJournal::read(options_.journal,
                                  [&](JournalRecord&& r) { replay(std::move(r), replayed); });
        journal_ = std::move(journal);
        std::size_t unknown = 0;
        for (auto it = order_.begin(); it != order_.end();) {
            const std::shared_ptr<Entry> entry = *it++;
            if (entry->running) {
                entry->running = false;
                entry->unknown = true;
            }
            if (entry->keptUntil <= now)
                erase(entry);
            else
                unknown += entry->unknown ? 1 : 0;
        }
        rewriteJournal(now);
        notify(events_, [&](ServerEvents& e) {
            if (!read.problem.empty())
                e.keptRepliesJournal(ServerEvents::Level::Warning,
                                     options_.journal.string() + ": " + read.problem +
                                         " (the program stopped while writing it?); the last " +
                                         std::to_string(read.droppedBytes) + " bytes were dropped");
            if (replayed.refused)
                e.keptRepliesJournal(ServerEvents::Level::Warning,
                                     std::to_string(replayed.refused) +
                                         " keys read back were past the bounds on kept replies "
                                         "and were dropped");
            e.keptRepliesJournal(ServerEvents::Level::Info,
                                 "Kept replies: " + std::to_string(byKey_.size()) +
                                     " keys read back from " + options_.journal.string() + " (" +
                                     std::to_string(unknown) +
                                     " of calls whose outcome is unknown)");
        });
        journalProblem_.clear();
        journalReported_ = false;
    } catch (const std::exception& e) {
        // Nothing read back may stay: a key whose reply is unknown to us must not run.
        journal_.reset();
        for (auto it = order_.begin(); it != order_.end();)
            erase(*it++);
        journalFailed(e.what());
    }
}

IdempotencyStore::Claim::Claim(Kind kind, IdempotencyStore* store, std::shared_ptr<Entry> entry,
                               std::string kept)
    : kind_(kind), store_(store), entry_(std::move(entry)), kept_(std::move(kept)) {}

IdempotencyStore::Claim::Claim(Claim&& other) noexcept
    : kind_(other.kind_), store_(std::exchange(other.store_, nullptr)),
      entry_(std::move(other.entry_)), kept_(std::move(other.kept_)) {}

IdempotencyStore::Claim::~Claim() {
    if (store_ && entry_)
        store_->finish(entry_, nullptr);
}

void IdempotencyStore::Claim::complete(std::string reply) {
    if (!store_ || !entry_)
        return;
    store_->finish(entry_, &reply);
    store_ = nullptr;
    entry_.reset();
}

} // namespace zelta::server
