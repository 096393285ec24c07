#pragma once
// One attachment to a Firebird database, and the transactions, prepared statements and
// cursors on it. All handles are RAII: destroying an object releases its Firebird interface;
// a transaction not committed rolls back; a cursor closes.
//
// Text travels as single-byte Windows-1252 (the attachment names no character set); this
// layer converts from and to UTF-8 and raises TextEncodingError for text the code page
// cannot hold, before anything reaches the database. Statement text is converted the same way,
// so literals in it land as the columns hold them. Columns declared in UTF8 or UNICODE_FSS
// come and go as UTF-8 unchanged. The five bytes Windows-1252 leaves undefined come back as the
// C1 control characters U+0081, U+008D, U+008F, U+0090 and U+009D (and go back as those bytes).
//
// Threads: one attachment and everything made from it belong to one thread at a time;
// different attachments may work on different threads at once. Statements, transactions and
// cursors keep their attachment alive, so they may outlive the Attachment object.
//
// Errors: DatabaseError carries Firebird's own message, SQLSTATE and codes. Values that no
// database could take (an impossible date, too many parameters) raise std::invalid_argument,
// and values that their parameter cannot hold raise ValueOutOfRange (Error.h), both before
// anything is sent;
// using a transaction after its commit or rollback raises std::logic_error.

#include "firebird/Error.h"
#include "firebird/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelta::firebird {

struct AttachmentParams {
    std::string database; // a local file path (embedded engine) or host:path / host/port:path
    std::string user;
    std::string password; // empty: none sent
    std::string role;     // empty: none
    int sqlDialect = 3;
};

class Transaction;
class Statement;
class Cursor;
class Cancellation;

// Cancels what runs on one attachment, from any thread: a call that waits on a lock whose
// terminal has left, or a server that stops. The operation running (or the next to start) fails
// with Firebird's "operation was cancelled", and its transaction rolls back as its owner lets it
// go. Does nothing once the attachment is gone, so it may outlive it.
class Canceller {
public:
    Canceller() = default;
    explicit Canceller(std::shared_ptr<Cancellation> cancellation);
    void cancel() const noexcept;

private:
    std::shared_ptr<Cancellation> cancellation_;
};

class Attachment {
public:
    explicit Attachment(const AttachmentParams& params); // throws DatabaseError
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Read committed, waiting on locks, read-write. Commit ends the transaction.
    Transaction startTransaction();

    // Prepares once; the statement is re-executed with new parameters as often as needed.
    Statement prepare(const std::string& sql);

    // How many statements were executed or opened, and transactions committed, on this
    // attachment, each counted as it is sent, failed ones too. While it stays the same,
    // nothing sent could have changed data: a step that failed in between (a transaction
    // that would not start, a statement that would not prepare) may safely be done again.
    std::uint64_t executions() const;

    Canceller canceller() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

class Transaction {
public:
    ~Transaction(); // rolls back unless committed
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) noexcept;
    void commit();
    void rollback();
    bool active() const;

    struct Impl;

private:
    friend class Attachment;
    friend class Statement;
    explicit Transaction(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

class Statement {
public:
    ~Statement();
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;

    const std::vector<ColumnInfo>& parameters() const; // as the database describes them
    const std::vector<ColumnInfo>& columns() const;    // empty when it returns no rows
    bool returnsRows() const;                          // a select (or selectable procedure)

    // Throws ValueOutOfRange for the first value its parameter cannot hold (a text longer
    // than the column, a number outside its range), before anything runs; execute and open
    // check the same.
    void checkLimits(const std::vector<Value>& params) const;

    // Parameters by position. A missing trailing parameter or a Null goes as SQL null.
    // A value is sent with its own type (an int64 as BIGINT, a double as DOUBLE, a Time as
    // TIME ...) and the database converts it to the parameter's declared type.
    // Without a transaction the statement runs in its own one, committed at once
    // (auto-commit). Returns the output row of an executable procedure, if any.
    std::vector<Value> execute(const std::vector<Value>& params);
    std::vector<Value> execute(Transaction& tx, const std::vector<Value>& params);

    // Opens a cursor. Without a transaction the cursor has its own one, read-only (a read then
    // writes nothing to the database), committed when the cursor closes or reaches its end: a
    // statement that writes runs in a transaction of the caller's. Blobs are read in the
    // cursor's transaction.
    Cursor open(const std::vector<Value>& params);
    Cursor open(Transaction& tx, const std::vector<Value>& params);

    struct Impl;

private:
    friend class Attachment;
    explicit Statement(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class Cursor {
public:
    ~Cursor(); // closes
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;
    const std::vector<ColumnInfo>& columns() const;
    // The next row, blobs read whole; none at the end.
    std::optional<std::vector<Value>> next();
    void close();

    struct Impl;

private:
    friend class Statement;
    explicit Cursor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace zelta::firebird
