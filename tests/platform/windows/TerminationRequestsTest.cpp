// The messages Windows sends a program at the session's end, and taskkill's WM_CLOSE, reach
// the watcher's callback through its hidden window; the session's end waits for the watcher
// to go (the program to have shut down), and no longer.

#include "platform/TerminationRequests.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

TEST(TerminationRequests, CloseAndSessionEndAreRequests) {
    zelta::platform::TerminationRequests::prepareProcess();
    std::mutex mutex;
    std::condition_variable arrived;
    int requests = 0;
    auto watcher = std::make_unique<zelta::platform::TerminationRequests>([&] {
        std::lock_guard lock(mutex);
        ++requests;
        arrived.notify_all();
    });
    HWND window = FindWindowW(L"ZeltaMobileServerTerminationRequests", nullptr);
    ASSERT_NE(window, nullptr);
    auto waitFor = [&](int count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return requests >= count; });
    };

    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(waitFor(1));
    EXPECT_TRUE(IsWindow(window)) << "the program decides when to end, not the message";
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(requests, 1) << "asking is not yet ending";

    ASSERT_TRUE(PostMessageW(window, WM_ENDSESSION, TRUE, 0));
    EXPECT_TRUE(waitFor(2));
    const auto before = std::chrono::steady_clock::now();
    watcher.reset(); // answers the session's end
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
}

} // namespace
