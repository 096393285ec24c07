#include "server/ThreadPool.h"

namespace zelta::server {

ThreadPool::ThreadPool(std::size_t maxIdle) : maxIdle_(maxIdle) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    // Threads still listed end on their own; those that already moved to ended_ are joined
    // below with it.
    for (std::thread& t : threads)
        t.join();
    joinEnded();
}

void ThreadPool::submit(std::function<void()> task) {
    joinEnded();
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (tasks_.size() <= idle_) {
        wake_.notify_one();
        return;
    }
    try {
        auto self = threads_.emplace(threads_.end());
        try {
            *self = std::thread([this, self] { work(self); });
        } catch (...) {
            threads_.erase(self);
            throw;
        }
    } catch (...) {
        tasks_.pop_back();
        throw;
    }
}

std::size_t ThreadPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

void ThreadPool::work(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // A session's failures end in its own replies; nothing may end the thread here.
            }
            task = nullptr; // release what the task holds before waiting
            lock.lock();
            continue;
        }
        if (closing_ || idle_ >= maxIdle_)
            break;
        ++idle_;
        wake_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
        --idle_;
    }
    // The destructor joins the threads it finds listed; a thread leaving on its own hands
    // itself over to be joined by the next to leave, the next submit or the destructor. It
    // joins those that left before it, so that their stacks are given back now: after a
    // thousand terminals have gone, not only when the next one comes.
    if (!closing_) {
        std::vector<std::thread> earlier;
        earlier.swap(ended_);
        ended_.push_back(std::move(*self));
        threads_.erase(self);
        lock.unlock();
        for (std::thread& t : earlier)
            t.join();
    }
}

void ThreadPool::joinEnded() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(ended_);
    }
    for (std::thread& t : ended)
        t.join();
}

} // namespace zelta::server
