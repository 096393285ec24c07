#include "firebird/Attachment.h"

#include "firebird/AttachmentImpl.h"
#include "firebird/ClientLibrary.h"
#include "firebird/Messages.h"
#include "firebird/ParameterLimits.h"
#include "firebird/Status.h"

#include <stdexcept>

namespace zelta::firebird {

using Firebird::IMessageMetadata;
using Firebird::ITransaction;

namespace {

// Read committed seeing the latest committed version, waiting on locks, read-write.
const unsigned char readWriteTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                      isc_tpb_rec_version, isc_tpb_wait};
// For preparing statements and for the reads of cursors of their own: the commit of a
// read-only transaction writes nothing, where a read-write one's waits for the disk (forced
// writes): measured, a small provider read went from 4.4 ms to 0.4 ms.
const unsigned char readOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                     isc_tpb_rec_version, isc_tpb_wait};

std::shared_ptr<Transaction::Impl> begin(const std::shared_ptr<Attachment::Impl>& attachment,
                                         const unsigned char* tpb, unsigned length) {
    CheckedStatus st;
    auto tx = std::make_shared<Transaction::Impl>();
    tx->attachment = attachment;
    tx->transaction =
        Handle<ITransaction>(attachment->attachment->startTransaction(&st, length, tpb));
    return tx;
}

std::shared_ptr<Transaction::Impl> beginReadWrite(const std::shared_ptr<Attachment::Impl>& a) {
    return begin(a, readWriteTpb, sizeof readWriteTpb);
}

} // namespace

// ---- Attachment

Attachment::Impl::~Impl() {
    if (!attachment)
        return;
    Status st;
    attachment->detach(st.get());
    if (!st.failed())
        attachment.forget(); // else the Handle releases it
}

Attachment::Attachment(const AttachmentParams& params) : impl_(std::make_shared<Impl>()) {
    CheckedStatus st;
    auto* util = master()->getUtilInterface();
    std::unique_ptr<Firebird::IXpbBuilder, Disposer> dpb(
        util->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0));
    // No isc_dpb_lc_ctype: text travels in the database's own single-byte code page.
    if (!params.user.empty())
        dpb->insertString(&st, isc_dpb_user_name, params.user.c_str());
    if (!params.password.empty())
        dpb->insertString(&st, isc_dpb_password, params.password.c_str());
    if (!params.role.empty())
        dpb->insertString(&st, isc_dpb_sql_role_name, params.role.c_str());
    dpb->insertInt(&st, isc_dpb_sql_dialect, params.sqlDialect);
    impl_->dialect = static_cast<unsigned>(params.sqlDialect);

    Handle<Firebird::IProvider> provider(master()->getDispatcher());
    const unsigned length = dpb->getBufferLength(&st);
    const unsigned char* buffer = dpb->getBuffer(&st);
    impl_->attachment = Handle<Firebird::IAttachment>(
        provider->attachDatabase(&st, params.database.c_str(), length, buffer));
}

Attachment::~Attachment() = default;

Transaction Attachment::startTransaction() {
    return Transaction(beginReadWrite(impl_));
}

std::uint64_t Attachment::executions() const {
    return impl_->executions;
}

// ---- Transaction

Transaction::Impl::~Impl() {
    if (!transaction)
        return;
    Status st;
    transaction->rollback(st.get());
    if (!st.failed())
        transaction.forget();
}

void Transaction::Impl::commit() {
    CheckedStatus st;
    active()->commit(&st);
    transaction.forget();
}

void Transaction::Impl::rollback() {
    CheckedStatus st;
    active()->rollback(&st);
    transaction.forget();
}

ITransaction* Transaction::Impl::active() {
    if (!transaction)
        throw std::logic_error("The transaction has already been committed or rolled back.");
    return transaction.get();
}

Transaction::Transaction(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Transaction::~Transaction() = default;
Transaction::Transaction(Transaction&&) noexcept = default;
Transaction& Transaction::operator=(Transaction&&) noexcept = default;
void Transaction::commit() {
    ++impl_->attachment->executions;
    impl_->commit();
}
void Transaction::rollback() {
    impl_->rollback();
}
bool Transaction::active() const {
    return impl_ && impl_->transaction;
}

// ---- Statement

// The prepared statement itself, shared with the cursors opened on it.
struct Prepared {
    std::shared_ptr<Attachment::Impl> attachment;
    Handle<Firebird::IStatement> statement;
    Handle<IMessageMetadata> input;
    Handle<IMessageMetadata> output; // null when the statement has no output
    std::vector<ColumnInfo> parameters;
    std::vector<bool> unicodeParameters; // by position: Unicode text, which holds any character
    std::vector<ColumnInfo> columns;
    std::unique_ptr<RowReader> reader;
    bool returnsRows = false;

    ~Prepared() {
        if (!statement)
            return;
        Status st;
        statement->free(st.get());
        if (!st.failed())
            statement.forget();
    }
};

struct Statement::Impl {
    std::shared_ptr<Prepared> prepared;
};

struct Cursor::Impl {
    std::shared_ptr<Prepared> prepared;
    std::shared_ptr<Transaction::Impl> transaction;
    bool ownsTransaction = false; // auto-commit: committed when the cursor closes
    Handle<Firebird::IResultSet> resultSet;
    std::vector<unsigned char> buffer;

    ~Impl() {
        try {
            close();
        } catch (...) {
            // A destructor cannot report; the handles release whatever is left.
        }
    }

    void close() {
        if (resultSet) {
            CheckedStatus st;
            resultSet->close(&st);
            resultSet.forget();
        }
        if (ownsTransaction && transaction && transaction->transaction)
            transaction->commit();
    }
};

Statement Attachment::prepare(const std::string& sql) {
    const std::string text = impl_->codec.toDatabase(sql);
    auto p = std::make_shared<Prepared>();
    p->attachment = impl_;
    CheckedStatus st;
    {
        auto tx = begin(impl_, readOnlyTpb, sizeof readOnlyTpb);
        p->statement = Handle<Firebird::IStatement>(impl_->attachment->prepare(
            &st, tx->transaction.get(), static_cast<unsigned>(text.size()), text.c_str(),
            impl_->dialect, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        tx->commit();
    }
    p->input = Handle<IMessageMetadata>(p->statement->getInputMetadata(&st));
    p->output = Handle<IMessageMetadata>(p->statement->getOutputMetadata(&st));
    p->returnsRows = (p->statement->getFlags(&st) & Firebird::IStatement::FLAG_HAS_CURSOR);
    p->parameters = describe(p->input.get());
    p->unicodeParameters = takesAnyCharacter(p->input.get());
    p->columns = describe(p->output.get());
    if (p->columns.empty())
        p->output.reset();
    else
        p->reader = std::make_unique<RowReader>(p->output.get());
    return Statement(std::make_unique<Statement::Impl>(Statement::Impl{std::move(p)}));
}

Statement::Statement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Statement::~Statement() = default;
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

const std::vector<ColumnInfo>& Statement::parameters() const {
    return impl_->prepared->parameters;
}
const std::vector<ColumnInfo>& Statement::columns() const {
    return impl_->prepared->columns;
}
bool Statement::returnsRows() const {
    return impl_->prepared->returnsRows;
}
void Statement::checkLimits(const std::vector<Value>& params) const {
    firebird::checkLimits(impl_->prepared->parameters, impl_->prepared->unicodeParameters, params);
}

std::vector<Value> Statement::execute(const std::vector<Value>& params) {
    Transaction tx(beginReadWrite(impl_->prepared->attachment));
    auto row = execute(tx, params);
    tx.commit();
    return row;
}

std::vector<Value> Statement::execute(Transaction& tx, const std::vector<Value>& params) {
    Prepared& p = *impl_->prepared;
    if (p.returnsRows) {
        // A select run for its first row (a selectable procedure, say).
        Cursor cursor = open(tx, params);
        auto row = cursor.next();
        cursor.close();
        return row ? std::move(*row) : std::vector<Value>{};
    }
    firebird::checkLimits(p.parameters, p.unicodeParameters, params);
    ITransaction* transaction = tx.impl_->active();
    InputMessage in(*p.attachment, transaction, p.input.get(), params);
    std::vector<unsigned char> out(p.reader ? p.reader->messageLength() : 0);
    CheckedStatus st;
    ++p.attachment->executions;
    p.statement->execute(&st, transaction, in.metadata(), in.buffer(), p.output.get(),
                         out.empty() ? nullptr : out.data());
    if (!p.reader)
        return {};
    return p.reader->read(*p.attachment, transaction, out.data());
}

Cursor Statement::open(const std::vector<Value>& params) {
    Transaction tx(begin(impl_->prepared->attachment, readOnlyTpb, sizeof readOnlyTpb));
    Cursor cursor = open(tx, params);
    cursor.impl_->ownsTransaction = true;
    return cursor;
}

Cursor Statement::open(Transaction& tx, const std::vector<Value>& params) {
    Prepared& p = *impl_->prepared;
    if (!p.returnsRows)
        throw std::logic_error("The statement returns no rows: execute it instead.");
    firebird::checkLimits(p.parameters, p.unicodeParameters, params);
    ITransaction* transaction = tx.impl_->active();
    InputMessage in(*p.attachment, transaction, p.input.get(), params);
    auto c = std::make_unique<Cursor::Impl>();
    c->prepared = impl_->prepared;
    c->transaction = tx.impl_;
    c->buffer.assign(p.reader->messageLength(), 0);
    CheckedStatus st;
    ++p.attachment->executions;
    c->resultSet = Handle<Firebird::IResultSet>(
        p.statement->openCursor(&st, transaction, in.metadata(), in.buffer(), p.output.get(), 0));
    return Cursor(std::move(c));
}

// ---- Cursor

Cursor::Cursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;

const std::vector<ColumnInfo>& Cursor::columns() const {
    return impl_->prepared->columns;
}

std::optional<std::vector<Value>> Cursor::next() {
    Impl& c = *impl_;
    if (!c.resultSet)
        return std::nullopt;
    CheckedStatus st;
    const int result = c.resultSet->fetchNext(&st, c.buffer.data());
    if (result != Firebird::IStatus::RESULT_OK) {
        close(); // the end: an auto-commit cursor commits now, not when it is destroyed
        return std::nullopt;
    }
    return c.prepared->reader->read(*c.prepared->attachment, c.transaction->active(),
                                    c.buffer.data());
}

void Cursor::close() {
    impl_->close();
}

} // namespace zelta::firebird
