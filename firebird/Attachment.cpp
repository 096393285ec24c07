#include "firebird/Attachment.h"

#include "firebird/AttachmentImpl.h"
#include "firebird/ClientLibrary.h"
#include "firebird/Messages.h"
#include "firebird/ParameterLimits.h"
#include "firebird/Status.h"
#include "text/Compose.h"

#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace zelta::firebird {

namespace {

// Read committed seeing the latest committed version, waiting on locks, read-write.
const char readWriteTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                             isc_tpb_rec_version, isc_tpb_wait};
// For preparing statements and for the reads of cursors of their own: the commit of a
// read-only transaction writes nothing, where a read-write one's waits for the disk (forced
// writes): measured, a small provider read went from 4.4 ms to 0.4 ms.
const char readOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                            isc_tpb_rec_version, isc_tpb_wait};

// One database of a transaction, as isc_start_multiple takes it.
struct TransactionBlock {
    isc_db_handle* database;
    int tpbLength;
    const char* tpb;
};

std::shared_ptr<Transaction::Impl> begin(const std::shared_ptr<Attachment::Impl>& attachment,
                                         const char* tpb, int length) {
    auto tx = std::make_shared<Transaction::Impl>();
    tx->attachment = attachment;
    TransactionBlock block{attachment->handle(), length, tpb};
    call(client().startMultiple, &tx->handle, short{1}, static_cast<void*>(&block));
    return tx;
}

std::shared_ptr<Transaction::Impl> beginReadWrite(const std::shared_ptr<Attachment::Impl>& a) {
    return begin(a, readWriteTpb, sizeof readWriteTpb);
}

// The database parameter block: version 1, each item a tag, a length byte and its bytes.
class ParameterBlock {
public:
    ParameterBlock() { bytes_.push_back(isc_dpb_version1); }
    void add(char tag, const std::string& value, const char* what) {
        if (value.size() > 255)
            throw std::invalid_argument(std::string("The database ") + what +
                                        " is longer than the 255 bytes Firebird takes.");
        bytes_.push_back(tag);
        bytes_.push_back(static_cast<char>(value.size()));
        bytes_ += value;
    }
    void add(char tag, int value) {
        bytes_.push_back(tag);
        bytes_.push_back(4);
        for (int i = 0; i < 4; ++i) // little-endian, as every client reads it
            bytes_.push_back(static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF));
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Statement types of isc_info_sql_stmt_type that return rows through a cursor.
bool opensCursor(int type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

int statementType(isc_stmt_handle* statement) {
    const char items[] = {isc_info_sql_stmt_type};
    char buffer[16] = {};
    call(client().sqlInfo, statement, short{sizeof items}, items, short{sizeof buffer}, buffer);
    // The item, a length of two bytes and a little-endian number of that many bytes.
    if (buffer[0] != isc_info_sql_stmt_type)
        return 0;
    const int length = static_cast<unsigned char>(buffer[1]) | static_cast<unsigned char>(buffer[2])
                                                                   << 8;
    int type = 0;
    for (int i = 0; i < length && i < 4; ++i)
        type |= static_cast<unsigned char>(buffer[3 + i]) << (8 * i);
    return type;
}

// Asks for a description, again with room enough when the first one had too little.
template <typename Describe> Sqlda described(Sqlda first, Describe&& describe) {
    if (first.get()->sqld <= first.get()->sqln)
        return first;
    Sqlda all(first.get()->sqld);
    describe(all.get());
    return all;
}

} // namespace

// ---- Cancellation

void Cancellation::raise() noexcept {
    request(fb_cancel_raise);
}

void Cancellation::disable() noexcept {
    request(fb_cancel_disable);
}

void Cancellation::enable() noexcept {
    request(fb_cancel_enable);
}

void Cancellation::request(unsigned short option) noexcept {
    std::lock_guard lock(mutex_);
    if (handle_ == 0)
        return;
    Status ignored;
    client().cancelOperation(ignored.get(), &handle_, option);
}

void Cancellation::forget() {
    std::lock_guard lock(mutex_);
    handle_ = 0;
}

Canceller::Canceller(std::shared_ptr<Cancellation> cancellation)
    : cancellation_(std::move(cancellation)) {}

void Canceller::cancel() const noexcept {
    if (cancellation_)
        cancellation_->raise();
}

// ---- Attachment

Attachment::Impl::~Impl() {
    if (*handle() == 0)
        return;
    isc_db_handle handle = *this->handle();
    // Nothing can be cancelled once the detach has begun; a broken attachment fails to
    // detach, and its handle is let go all the same.
    cancellation->disable();
    cancellation->forget();
    Status ignored;
    client().detachDatabase(ignored.get(), &handle);
}

Attachment::Attachment(const AttachmentParams& params) : impl_(std::make_shared<Impl>()) {
    const ClientApi& api = client();
    ParameterBlock dpb;
    // No isc_dpb_lc_ctype: text travels in the database's own single-byte code page.
    if (!params.user.empty())
        dpb.add(isc_dpb_user_name, params.user, "user name");
    if (!params.password.empty())
        dpb.add(isc_dpb_password, params.password, "password");
    if (!params.role.empty())
        dpb.add(isc_dpb_sql_role_name, params.role, "role");
    dpb.add(isc_dpb_sql_dialect, params.sqlDialect);
    impl_->dialect = static_cast<unsigned short>(params.sqlDialect);
    if (params.database.size() > std::numeric_limits<short>::max())
        throw std::invalid_argument("The database's name is too long.");

    isc_db_handle handle = 0;
    call(api.attachDatabase, static_cast<short>(params.database.size()), params.database.c_str(),
         &handle, static_cast<short>(dpb.bytes().size()), dpb.bytes().data());
    *impl_->handle() = handle;
}

Attachment::~Attachment() = default;

Transaction Attachment::startTransaction() {
    return Transaction(beginReadWrite(impl_));
}

std::uint64_t Attachment::executions() const {
    return impl_->executions;
}

Canceller Attachment::canceller() const {
    return Canceller(impl_->cancellation);
}

// ---- Transaction

Transaction::Impl::~Impl() {
    if (handle == 0)
        return;
    // A rollback that fails (a broken attachment) lets the handle go: the server ends the
    // transaction with the attachment.
    CleanUp cleanUp(*attachment->cancellation);
    Status ignored;
    client().rollbackTransaction(ignored.get(), &handle);
}

void Transaction::Impl::commit() {
    call(client().commitTransaction, active());
}

void Transaction::Impl::rollback() {
    CleanUp cleanUp(*attachment->cancellation);
    call(client().rollbackTransaction, active());
}

isc_tr_handle* Transaction::Impl::active() {
    if (handle == 0)
        throw std::logic_error("The transaction has already been committed or rolled back.");
    return &handle;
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
    return impl_ && impl_->handle != 0;
}

// ---- Statement

// The prepared statement itself, shared with the cursors opened on it.
struct Prepared {
    std::shared_ptr<Attachment::Impl> attachment;
    isc_stmt_handle statement = 0;
    std::unique_ptr<Sqlda> input;
    std::vector<ColumnInfo> parameters;
    std::vector<bool> unicodeParameters; // by position: Unicode text, which holds any character
    std::vector<ColumnInfo> columns;
    std::unique_ptr<RowReader> reader; // null when the statement has no output
    bool returnsRows = false;

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() {
        if (statement == 0)
            return;
        CleanUp cleanUp(*attachment->cancellation);
        Status ignored;
        client().freeStatement(ignored.get(), &statement, DSQL_drop);
    }
};

struct Statement::Impl {
    std::shared_ptr<Prepared> prepared;
};

struct Cursor::Impl {
    std::shared_ptr<Prepared> prepared;
    std::shared_ptr<Transaction::Impl> transaction;
    bool ownsTransaction = false; // auto-commit: committed when the cursor closes
    bool open = false;

    ~Impl() {
        try {
            close();
        } catch (...) {
            // A destructor cannot report; the transaction rolls back when it goes.
        }
    }

    void close() {
        if (open) {
            open = false;
            // The cursor of a transaction that has ended was closed with it.
            if (transaction && transaction->handle != 0) {
                CleanUp cleanUp(*prepared->attachment->cancellation);
                call(client().freeStatement, &prepared->statement,
                     static_cast<unsigned short>(DSQL_close));
            }
        }
        if (ownsTransaction && transaction && transaction->handle != 0)
            transaction->commit();
    }
};

Statement Attachment::prepare(const std::string& sql) {
    const std::string text = impl_->codec.toDatabase(sql);
    // Longer statements go without a length, ended by their NUL.
    if (text.size() > std::numeric_limits<unsigned short>::max() &&
        text.find('\0') != std::string::npos)
        throw std::invalid_argument("The statement is too long to send.");
    const auto length = static_cast<unsigned short>(
        text.size() > std::numeric_limits<unsigned short>::max() ? 0 : text.size());
    const ClientApi& api = client();
    auto p = std::make_shared<Prepared>();
    p->attachment = impl_;
    call(api.allocateStatement, impl_->handle(), &p->statement);
    Sqlda output(8);
    {
        auto tx = begin(impl_, readOnlyTpb, sizeof readOnlyTpb);
        call(api.prepare, &tx->handle, &p->statement, length, text.c_str(), impl_->dialect,
             output.get());
        tx->commit();
    }
    output = described(std::move(output), [&](XSQLDA* all) {
        call(api.describe, &p->statement, static_cast<unsigned short>(SQLDA_VERSION1), all);
    });
    Sqlda input(8);
    call(api.describeBind, &p->statement, static_cast<unsigned short>(SQLDA_VERSION1), input.get());
    input = described(std::move(input), [&](XSQLDA* all) {
        call(api.describeBind, &p->statement, static_cast<unsigned short>(SQLDA_VERSION1), all);
    });
    p->returnsRows = opensCursor(statementType(&p->statement));
    p->parameters = describe(input);
    p->unicodeParameters = takesAnyCharacter(input);
    p->input = std::make_unique<Sqlda>(std::move(input));
    p->columns = describe(output);
    if (!p->columns.empty())
        p->reader = std::make_unique<RowReader>(output);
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
namespace {

// Texts for the code page in their composed form (NFC) before anything checks or converts them:
// "e" followed by U+0301 is the "é" that Windows-1252 holds. None when no text changes, which
// is the common case and costs one look at each text.
std::optional<std::vector<Value>> composedTexts(const std::vector<bool>& unicode,
                                                const std::vector<Value>& params) {
    std::optional<std::vector<Value>> out;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto* s = std::get_if<std::string>(&params[i]);
        if (!s || (i < unicode.size() && unicode[i]) || !text::mayCompose(*s))
            continue;
        std::string text = text::composeForWindows1252(*s);
        if (text == *s)
            continue;
        if (!out)
            out = params;
        (*out)[i] = std::move(text);
    }
    return out;
}

} // namespace

void Statement::checkLimits(const std::vector<Value>& params) const {
    const auto composed = composedTexts(impl_->prepared->unicodeParameters, params);
    firebird::checkLimits(impl_->prepared->parameters, impl_->prepared->unicodeParameters,
                          composed ? *composed : params);
}

std::vector<Value> Statement::execute(const std::vector<Value>& params) {
    Transaction tx(beginReadWrite(impl_->prepared->attachment));
    auto row = execute(tx, params);
    tx.commit();
    return row;
}

std::vector<Value> Statement::execute(Transaction& tx, const std::vector<Value>& sent) {
    Prepared& p = *impl_->prepared;
    const auto composed = composedTexts(p.unicodeParameters, sent);
    const std::vector<Value>& params = composed ? *composed : sent;
    if (p.returnsRows) {
        // A select run for its first row (a selectable procedure, say).
        Cursor cursor = open(tx, params);
        auto row = cursor.next();
        cursor.close();
        return row ? std::move(*row) : std::vector<Value>{};
    }
    firebird::checkLimits(p.parameters, p.unicodeParameters, params);
    isc_tr_handle* transaction = tx.impl_->active();
    InputMessage in(*p.attachment, transaction, *p.input, params);
    ++p.attachment->executions;
    call(client().execute2, transaction, &p.statement, static_cast<unsigned short>(SQLDA_VERSION1),
         static_cast<const XSQLDA*>(in.sqlda()),
         static_cast<const XSQLDA*>(p.reader ? p.reader->sqlda() : nullptr));
    if (!p.reader)
        return {};
    return p.reader->read(*p.attachment, transaction);
}

Cursor Statement::open(const std::vector<Value>& params) {
    Transaction tx(begin(impl_->prepared->attachment, readOnlyTpb, sizeof readOnlyTpb));
    Cursor cursor = open(tx, params);
    cursor.impl_->ownsTransaction = true;
    return cursor;
}

Cursor Statement::open(Transaction& tx, const std::vector<Value>& sent) {
    Prepared& p = *impl_->prepared;
    if (!p.returnsRows)
        throw std::logic_error("The statement returns no rows: execute it instead.");
    const auto composed = composedTexts(p.unicodeParameters, sent);
    const std::vector<Value>& params = composed ? *composed : sent;
    firebird::checkLimits(p.parameters, p.unicodeParameters, params);
    isc_tr_handle* transaction = tx.impl_->active();
    InputMessage in(*p.attachment, transaction, *p.input, params);
    auto c = std::make_unique<Cursor::Impl>();
    c->prepared = impl_->prepared;
    c->transaction = tx.impl_;
    ++p.attachment->executions;
    call(client().execute, transaction, &p.statement, static_cast<unsigned short>(SQLDA_VERSION1),
         static_cast<const XSQLDA*>(in.sqlda()));
    c->open = true;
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
    if (!c.open)
        return std::nullopt;
    Prepared& p = *c.prepared;
    Status status;
    const ISC_STATUS result = client().fetch(
        status.get(), &p.statement, static_cast<unsigned short>(SQLDA_VERSION1), p.reader->sqlda());
    status.check();
    if (result == 100) {
        close(); // the end: an auto-commit cursor commits now, not when it is destroyed
        return std::nullopt;
    }
    return p.reader->read(*p.attachment, c.transaction->active());
}

void Cursor::close() {
    impl_->close();
}

} // namespace zelta::firebird
