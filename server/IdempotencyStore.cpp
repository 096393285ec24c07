#include "server/IdempotencyStore.h"

#include <utility>

namespace zelta::server {

namespace {

// What an entry costs beyond its texts: the entry, its place in the order and in the map.
constexpr std::size_t entryOverhead = 256;

} // namespace

struct IdempotencyStore::Entry {
    std::string key;
    std::string fingerprint;
    std::string address;
    bool running = true;
    bool abandoned = false;
    bool notKept = false; // ran, but its reply was past the bounds
    std::string reply;
    std::size_t bytes = 0; // as counted in the shares
    Clock::time_point keptUntil{};
    std::list<std::shared_ptr<Entry>>::iterator place{};
    bool listed = true;
};

IdempotencyStore::IdempotencyStore(IdempotencyOptions options) : options_(std::move(options)) {
    if (options_.capacity == 0)
        options_.capacity = 1;
    if (options_.capacityPerAddress == 0)
        options_.capacityPerAddress = 1;
}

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
            const std::size_t cost = entryOverhead + key.size() + fingerprint.size();
            Share& share = byAddress_[std::string(address)];
            if (!fits(share, 1, cost)) {
                if (share.keys == 0)
                    byAddress_.erase(std::string(address));
                return Claim(Claim::Kind::Full, nullptr, nullptr, {});
            }
            auto entry = std::make_shared<Entry>();
            entry->key = key;
            entry->fingerprint = std::move(fingerprint);
            entry->address = address;
            entry->bytes = cost;
            entry->place = order_.insert(order_.end(), entry);
            byKey_.emplace(key, entry);
            share.keys += 1;
            share.bytes += cost;
            total_.keys += 1;
            total_.bytes += cost;
            return Claim(Claim::Kind::Run, this, std::move(entry), {});
        }
        std::shared_ptr<Entry> entry = found->second;
        if (entry->fingerprint != fingerprint)
            return Claim(Claim::Kind::Mismatch, nullptr, nullptr, entry->fingerprint);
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
        if (reply) {
            entry->running = false;
            entry->keptUntil = now() + options_.lifetime;
            if (entry->listed) {
                Share& share = byAddress_[entry->address];
                if (fits(share, 0, reply->size())) {
                    entry->reply = std::move(*reply);
                    entry->bytes += entry->reply.size();
                    share.bytes += entry->reply.size();
                    total_.bytes += entry->reply.size();
                } else {
                    // Past the bounds: what is kept is that the call ran, so that a retry
                    // does not run it again.
                    entry->notKept = true;
                }
                // Expiry runs from the reply, so the entry moves behind the replies kept
                // earlier.
                order_.splice(order_.end(), order_, entry->place);
            } else {
                entry->reply = std::move(*reply);
            }
        } else {
            entry->abandoned = true;
            erase(entry);
        }
    }
    finished_.notify_all();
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
