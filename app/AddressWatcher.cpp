#include "app/AddressWatcher.h"

#include "platform/NetworkAddresses.h"

#include <fstream>
#include <iostream>

namespace zelta::app {

std::string localIPv4Address() {
    return platform::firstIPv4Address();
}

AddressWatcher::AddressWatcher(UiThread& ui, Options options)
    : options_(std::move(options)), checkDue_(ui.wakeup([this] { check(); })) {
    timer_ = std::thread([this] { runTimer(); });
}

AddressWatcher::~AddressWatcher() {
    if (online_)
        remember(currentIP_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The timer thread waits for a check only until told to stop, so this join never waits on
    // the UI thread; a check still queued is discarded with this object.
    timer_.join();
    checkDue_.reset();
    if (writeHistoryFile_)
        writeHistory();
}

void AddressWatcher::runTimer() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, options_.interval, [this] { return stopping_; })) {
        checkPending_ = true;
        checkDue_->wake();
        wake_.wait(lock, [this] { return stopping_ || !checkPending_; });
    }
}

void AddressWatcher::check() {
    auto address = options_.localAddress();
    bool online = !address.empty() && address != "127.0.0.1" && address != "::1";
    if (online_ && !online)
        remember(currentIP_);
    currentIP_ = std::move(address);
    online_ = online;
    {
        std::lock_guard lock(mutex_);
        checkPending_ = false;
    }
    wake_.notify_all();
    if (checked_)
        checked_();
}

// A machine whose link comes and goes keeps one entry for its address, not one per drop.
void AddressWatcher::remember(const std::string& address) {
    if (!history_.empty() && history_.back() == address)
        return;
    history_.push_back(address);
    while (history_.size() > historyLimit)
        history_.pop_front();
}

void AddressWatcher::writeHistory() const {
    std::ofstream out(options_.historyFile, std::ios::binary | std::ios::trunc);
    for (const auto& address : history_)
        out << address << "\r\n";
    out.flush();
    if (!out)
        std::cerr << "ZeltaMobileServer: could not write the address history to "
                  << options_.historyFile << '\n';
}

} // namespace zelta::app
