#pragma once
// Watches the machine's network address: a timer thread hands a check to the UI thread every
// interval and waits for it; each check records the current address and whether the machine
// is online. Addresses the machine leaves go into a short history, written to a file when the
// watcher is destroyed.

#include "app/UiThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelta::app {

// The first IPv4 address, in the system's order, of an interface that is up and running and
// is not a loopback; empty when there is none.
std::string localIPv4Address();

struct AddressWatcherOptions {
    std::filesystem::path historyFile = "iphist.dat"; // relative: the working directory
    std::function<std::string()> localAddress = localIPv4Address;
    std::chrono::milliseconds interval{500};
};

class AddressWatcher {
public:
    using Options = AddressWatcherOptions;
    static constexpr std::size_t historyLimit = 25;

    // Starts watching at once; the checks run on `ui`. Create and destroy it on the UI thread.
    explicit AddressWatcher(UiThread& ui, Options options = {});
    // Records the current address if online, stops the timer thread and writes the history.
    ~AddressWatcher();
    AddressWatcher(const AddressWatcher&) = delete;
    AddressWatcher& operator=(const AddressWatcher&) = delete;

    std::string localIP() const { return options_.localAddress(); }
    // As of the last check: empty and offline before the first.
    const std::string& currentIP() const { return currentIP_; }
    bool isOnline() const { return online_; }
    const std::deque<std::string>& history() const { return history_; }
    // At destruction, leave the history file as it is (the watcher never got to watch).
    void leaveHistoryFile() { writeHistoryFile_ = false; }
    // Called on the UI thread after each check.
    void onChecked(std::function<void()> checked) { checked_ = std::move(checked); }

private:
    void runTimer();
    void check();
    void remember(const std::string& address);
    void writeHistory() const;

    Options options_;
    std::string currentIP_;
    bool online_ = false;
    std::deque<std::string> history_;
    bool writeHistoryFile_ = true;
    std::function<void()> checked_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool checkPending_ = false;
    // The timer thread wakes the UI thread for each check.
    std::unique_ptr<UiWakeup> checkDue_;
    std::thread timer_;
};

} // namespace zelta::app
