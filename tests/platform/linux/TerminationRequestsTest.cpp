// SIGTERM, SIGINT and SIGHUP reach the watcher's callback, on its own thread, each named; the
// process lives on.

#include "platform/TerminationRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

TEST(TerminationRequests, EachSignalIsARequest) {
    zelta::platform::TerminationRequests::prepareProcess();
    std::mutex mutex;
    std::condition_variable arrived;
    int requests = 0;
    zelta::platform::TerminationRequests watcher([&] {
        std::lock_guard lock(mutex);
        ++requests;
        arrived.notify_all();
    });
    int expected = 0;
    EXPECT_STREQ(watcher.lastRequest(), "");
    // Each is named for the log.
    for (auto [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"},
                                std::pair{SIGHUP, "SIGHUP"}}) {
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        std::unique_lock lock(mutex);
        EXPECT_TRUE(
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return requests > expected; }))
            << "signal " << signal;
        EXPECT_STREQ(watcher.lastRequest(), name);
        expected = requests;
    }
}

} // namespace
