#pragma once
// What the attachment's statements, transactions and cursors share: the Firebird attachment
// itself and its text conversion. Internal to this library.

#include "firebird/Attachment.h"
#include "firebird/Handle.h"
#include "firebird/TextCodec.h"

#include <cstdint>

namespace zelta::firebird {

struct Attachment::Impl {
    Handle<Firebird::IAttachment> attachment;
    TextCodec codec;
    unsigned dialect = 3;
    std::uint64_t executions = 0;

    Impl() = default;
    ~Impl(); // detaches
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

struct Transaction::Impl {
    std::shared_ptr<Attachment::Impl> attachment;
    Handle<Firebird::ITransaction> transaction;

    ~Impl(); // rolls back when still active
    void commit();
    void rollback();
    Firebird::ITransaction* active(); // throws when the transaction has ended
};

} // namespace zelta::firebird
