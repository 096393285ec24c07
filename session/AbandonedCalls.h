#pragma once
// Cancels the database work of calls that nobody waits for any more: the terminal left, or
// the server stops. Such a call may wait on a lock that another program's transaction holds,
// for as long as that transaction lives; without a cancel, Stop and the session's end would
// wait with it. One per running server; its thread looks at the calls it watches ten times a
// second, and sleeps while there are none.
//
// A call is left alone for its first two seconds: a terminal that closes its sending side
// after its last request (a relay whose input ended) still reads the replies, and its quick
// calls must end as they would have; so must a call whose terminal lost its network just
// before a retry with the same key. Only a call that then still waits is cancelled.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace zelta::session {

class AbandonedCalls {
    struct Entry {
        std::chrono::steady_clock::time_point started;
        std::function<bool()> abandoned;
        std::function<void()> cancel;
    };

public:
    explicit AbandonedCalls(std::chrono::milliseconds interval = std::chrono::milliseconds(100),
                            std::chrono::milliseconds grace = std::chrono::seconds(2));
    ~AbandonedCalls();
    AbandonedCalls(const AbandonedCalls&) = delete;
    AbandonedCalls& operator=(const AbandonedCalls&) = delete;

    // While it lives, and from `grace` after it was made, `cancel` runs on the watcher's thread
    // whenever `abandoned` says true (again at every look, for work that started after the last
    // cancel). Once it is gone, neither runs.
    class Watch {
    public:
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        friend class AbandonedCalls;
        Watch(AbandonedCalls& calls, std::list<Entry>::iterator entry)
            : calls_(calls), entry_(entry) {}
        AbandonedCalls& calls_;
        std::list<Entry>::iterator entry_;
    };

    Watch watch(std::function<bool()> abandoned, std::function<void()> cancel);

private:
    void run();

    const std::chrono::milliseconds interval_;
    const std::chrono::milliseconds grace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Entry> entries_;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace zelta::session
