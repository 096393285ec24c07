#pragma once
// Ownership of Firebird interface pointers. A reference-counted interface is released when its
// Handle goes; calls such as commit(), detach() or close() release it themselves on success,
// after which the Handle must forget it.

#include <firebird/Interface.h>

#include <utility>

namespace zelta::firebird {

template <typename T> class Handle {
public:
    Handle() = default;
    explicit Handle(T* p) : p_(p) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // The interface was released by a successful closing call.
    void forget() { p_ = nullptr; }

    void reset() {
        if (p_)
            std::exchange(p_, nullptr)->release();
    }

private:
    T* p_ = nullptr;
};

// Disposable objects (status, builders) go with dispose() instead.
struct Disposer {
    void operator()(Firebird::IDisposable* p) const { p->dispose(); }
};

} // namespace zelta::firebird
