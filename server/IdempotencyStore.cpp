#include "server/IdempotencyStore.h"

#include <utility>

namespace zelta::server {

struct IdempotencyStore::Entry {
    std::string key;
    std::string fingerprint;
    bool running = true;
    bool abandoned = false;
    std::string reply;
    Clock::time_point keptUntil{};
    std::list<std::shared_ptr<Entry>>::iterator place{};
    bool listed = true;
};

IdempotencyStore::IdempotencyStore(IdempotencyOptions options) : options_(std::move(options)) {
    if (options_.capacity == 0)
        options_.capacity = 1;
}

IdempotencyStore::Clock::time_point IdempotencyStore::now() const {
    return options_.clock ? options_.clock() : Clock::now();
}

std::size_t IdempotencyStore::size() const {
    std::lock_guard lock(mutex_);
    return byKey_.size();
}

void IdempotencyStore::erase(const std::shared_ptr<Entry>& entry) {
    if (!entry->listed)
        return;
    entry->listed = false;
    byKey_.erase(entry->key);
    order_.erase(entry->place);
}

// Replies are kept in about the order they were made, so expired ones gather at the front.
void IdempotencyStore::dropExpired(Clock::time_point now) {
    while (!order_.empty() && !order_.front()->running && order_.front()->keptUntil <= now)
        erase(order_.front());
}

IdempotencyStore::Claim IdempotencyStore::claim(const std::string& key, std::string fingerprint) {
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
            while (byKey_.size() >= options_.capacity)
                erase(order_.front());
            auto entry = std::make_shared<Entry>();
            entry->key = key;
            entry->fingerprint = std::move(fingerprint);
            entry->place = order_.insert(order_.end(), entry);
            byKey_.emplace(key, entry);
            return Claim(Claim::Kind::Run, this, std::move(entry), {});
        }
        std::shared_ptr<Entry> entry = found->second;
        if (entry->fingerprint != fingerprint)
            return Claim(Claim::Kind::Mismatch, nullptr, nullptr, {});
        // The entry may be dropped from the store while we wait (the bound); we hold it.
        finished_.wait(lock, [&] { return !entry->running || entry->abandoned; });
        if (!entry->abandoned)
            return Claim(Claim::Kind::Kept, nullptr, nullptr, entry->reply);
        // The first request gave up without a reply: claim the key afresh.
    }
}

void IdempotencyStore::finish(const std::shared_ptr<Entry>& entry, std::string* reply) {
    {
        std::lock_guard lock(mutex_);
        if (reply) {
            entry->reply = std::move(*reply);
            entry->running = false;
            entry->keptUntil = now() + options_.lifetime;
            // Expiry runs from the reply, so the entry moves behind the replies kept earlier.
            if (entry->listed)
                order_.splice(order_.end(), order_, entry->place);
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
