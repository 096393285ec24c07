#pragma once
// What the attachment's statements, transactions and cursors share: the Firebird attachment
// itself, its cancellation and its text conversion. Internal to this library.

#include "firebird/Attachment.h"
#include "firebird/TextCodec.h"

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace zelta::firebird {

// The attachment's handle as another thread sees it, to cancel what runs on it.
class Cancellation {
public:
    // Cancels the operation running on the attachment, or the next one to start
    // (fb_cancel_raise). Any thread; does nothing once the attachment is gone.
    void raise() noexcept;
    // For the owner's clean-up (a rollback, a detach), which a cancel must not stop: cancels
    // are ignored from here until enable() (fb_cancel_disable), and one raised before is
    // dropped.
    void disable() noexcept;
    void enable() noexcept;

    isc_db_handle* handle() { return &handle_; }
    // The attachment is gone: nothing more to cancel.
    void forget();

private:
    void request(unsigned short option) noexcept; // fb_cancel_operation, while attached
    std::mutex mutex_;
    isc_db_handle handle_ = 0;
};

// Cancels stay disabled while a clean-up step runs.
class CleanUp {
public:
    explicit CleanUp(Cancellation& cancellation) : cancellation_(cancellation) {
        cancellation_.disable();
    }
    ~CleanUp() { cancellation_.enable(); }
    CleanUp(const CleanUp&) = delete;
    CleanUp& operator=(const CleanUp&) = delete;

private:
    Cancellation& cancellation_;
};

struct Attachment::Impl {
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    TextCodec codec;
    unsigned short dialect = 3;
    std::uint64_t executions = 0;

    Impl() = default;
    ~Impl(); // detaches
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    isc_db_handle* handle() { return cancellation->handle(); }
};

struct Transaction::Impl {
    std::shared_ptr<Attachment::Impl> attachment;
    isc_tr_handle handle = 0;

    ~Impl(); // rolls back when still active
    void commit();
    void rollback();
    isc_tr_handle* active(); // throws when the transaction has ended
};

} // namespace zelta::firebird
