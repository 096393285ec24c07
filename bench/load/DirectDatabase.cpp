/*
 * Runs the session module's statements directly on an attachment of its own. Three statements are
 * prepared at construction, and other statement texts and named provider queries are prepared on
 * first use and cached by text or by name. Each item is a procedure call plus a print request in
 * one transaction. The fetch methods read and discard every row and return only the count.
 */
#include "bench/load/DirectDatabase.h"

#include "db/InsertMt.h"
#include "db/Queries.h"
#include "session/providers/SqlText.h"

#include <chrono>
#include <ctime>

namespace zelta::bench {

namespace {

using firebird::Null;
using firebird::Value;

// The statement texts as the session module sends them.
std::string procedureText() {
    // One positional marker per procedure parameter: a count of 3 gives "(?,?,?)".
    std::string text = "EXECUTE PROCEDURE " + std::string(db::insert_mt::procedureName) + "(";
    for (std::size_t i = 0; i < db::insert_mt::parameterCount; ++i)
        text += i == 0 ? "?" : ",?";
    return text + ")";
}

const char* const printText = "insert into PDA_PRINT(ID, BEM, STATUS, IP) \r\n"
                              "       values(?,'M','A',?) \r\n";

// The current local time of day. The fourth field gets the milliseconds times ten, so 123 ms
// becomes 1230.
firebird::Time timeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis) * 10};
}

} // namespace

// attachment_ is declared before the statements, so it is already open when they are prepared
// here.
DirectDatabase::DirectDatabase(const firebird::AttachmentParams& params)
    : attachment_(params),
      openTable_(attachment_.prepare(
          "INSERT INTO MESAS_ABERTAS (COD_CAIXA, MESA_CARTAO, HOMEM, VIP, COBRAR_CONSUMA,"
          " DATA_ABERTURA, HORA_ABERTURA, SUBTOTAL, DESCONTO, SERVICO, SALDO, STATUS, RECEBIDO,"
          " TIPO) VALUES (0, ?, 'S', 'N', 'N', CURRENT_DATE, CURRENT_TIME, 0, 0, 0, 0, 'A', 'N',"
          " 'M') RETURNING CODIGO")),
      procedure_(attachment_.prepare(procedureText())), print_(attachment_.prepare(printText)) {}

std::int64_t DirectDatabase::openTable(const std::string& label) {
    const auto row = openTable_.execute({Value(label)});
    // Returns 0 when no row comes back. A key of another type makes std::get throw.
    return row.empty() ? 0 : std::get<std::int64_t>(row[0]);
}

void DirectDatabase::addItem(const ItemValues& item) {
    // Positions as Insert_Mt assigns them; the six it never sets stay null.
    const std::vector<Value> values{
        Value(item.code),        Value(item.table),  Value(Null{}),        Value(item.product),
        Value(item.description), Value(Null{}),      Value(item.quantity), Value(Null{}),
        Value(Null{}),           Value(timeOfDay()), Value(Null{}),        Value(item.remark),
        Value(item.waiterCode),  Value(item.waiter), Value(item.waiter),   Value(Null{}),
        Value(item.address),     Value(item.origin),
    };
    // Both statements run in the same transaction and are committed by the one commit.
    auto tx = attachment_.startTransaction();
    procedure_.execute(tx, values);
    print_.execute(tx, {Value(item.table), Value(item.address)});
    tx.commit();
}

namespace {

// Reads each row and throws it away, counting as it goes. The cursor is taken by value.
std::size_t countRows(firebird::Cursor cursor) {
    std::size_t rows = 0;
    while (cursor.next())
        ++rows;
    return rows;
}

} // namespace

std::size_t DirectDatabase::fetchAll(const std::string& name, const std::vector<Value>& params) {
    return countRows(query(name).open(params));
}

std::size_t DirectDatabase::fetchSql(const std::string& sql, const std::vector<Value>& params) {
    return countRows(statement(sql).open(params));
}

void DirectDatabase::execute(const std::string& sql, const std::vector<Value>& params) {
    statement(sql).execute(params);
}

// Each distinct text is prepared once. std::map keeps the returned reference valid as later
// entries are added.
firebird::Statement& DirectDatabase::statement(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, attachment_.prepare(sql)).first;
    return it->second;
}

firebird::Statement& DirectDatabase::query(const std::string& name) {
    auto it = queries_.find(name);
    if (it == queries_.end()) {
        // The named contract's lines are joined into statement text, and its markers are made
        // positional before preparing.
        const auto& contract = db::queryContract(name);
        it = queries_
                 .emplace(name, attachment_.prepare(session::providers::withPositionalMarkers(
                                    session::providers::statementText(contract.lines))))
                 .first;
    }
    return it->second;
}

} // namespace zelta::bench
