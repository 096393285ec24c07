#pragma once
// The session threads: a task runs on an idle thread when there is one, else on a new
// thread; there is no upper limit. A thread that finishes its task waits for the next one
// while fewer than `maxIdle` threads are idle, and ends otherwise.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace zelta::server {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t maxIdle);
    // Waits for the running tasks, then ends every thread.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Throws std::system_error when no thread can be started for the task.
    void submit(std::function<void()> task);

    std::size_t idleCount() const;

private:
    void work(std::list<std::thread>::iterator self);
    void joinEnded();

    const std::size_t maxIdle_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0;
    bool closing_ = false;
    std::list<std::thread> threads_;
    std::vector<std::thread> ended_; // threads past their last task, to be joined
};

} // namespace zelta::server
