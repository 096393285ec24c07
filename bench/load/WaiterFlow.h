#pragma once
// What one simulated terminal asks of the server: a waiter's round (look up the waiter, search
// products, open a table and find it again, add items, read them back, bind the terminal),
// call by call, and what it learns from the replies (the key of the table it opened). It keeps
// a ledger of every item it added, so that the database can be checked afterwards.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::bench {

enum class Step {
    Funcionarios, // dspFuncionarios: the waiter by password and code
    Estoque,      // dsEstoque with a name pattern: a handful of products
    EstoqueAll,   // dsEstoque with "%": the whole menu, pictures included
    Aux,          // dspAux with owner data: products by code or name prefix
    CriaMC,       // opens a table
    Mesas,        // dspMesas: finds the table just opened, for its key
    InsertMt,     // Insert_Mt: an item and its print request on the current table
    MesasI,       // dspMesasI: the current table's items
    AtivaPDA,     // Ativa_PDA: releases, then binds the terminal's number (two calls)
    Echo,         // EchoString
};
constexpr std::size_t stepCount = 10;

std::string_view stepName(Step step);

// "dspFuncionarios,dsEstoque,Insert_Mt*3": steps by name, each optionally repeated. Throws
// std::invalid_argument naming the known steps.
std::vector<Step> parseMix(std::string_view text);
// The waiter's round.
std::string_view defaultMix();

// One item the terminal asked for, and what became of it.
struct AddedItem {
    enum class Outcome { Added, Refused, Unknown };
    std::string remark; // OBS: unique to this item in this run
    std::int64_t table = 0;
    Outcome outcome = Outcome::Unknown;
};

struct Ledger {
    std::string terminalAddress; // the IP of its items' print requests
    std::vector<AddedItem> items;
};

// A table the run opens once, before the rounds, and every terminal then serves in turn, as
// the waiters of a restaurant do: the number of open tables stays the same however long the
// run.
struct OpenTable {
    std::string label; // MESA_CARTAO
    std::int64_t key = 0;
};
using TableSet = std::vector<OpenTable>;

class WaiterFlow {
public:
    // `run` tells this run's rows from every other's; `terminal` numbers the terminal.
    // `tables` (when the mix does not open tables itself): the run's open tables, keys known.
    WaiterFlow(std::vector<Step> mix, std::string_view run, int terminal,
               const TableSet* tables = nullptr);

    // The label of the run's table number `index`.
    static std::string tableLabel(std::string_view run, std::size_t index);

    // True when the mix opens a table in every round (CriaMC): each terminal then opens its
    // first one before the rounds, so that no call goes out with a table still unknown.
    // Otherwise items go to the run's open tables.
    bool needsTable() const;
    // True when a step of the mix reads or writes the database.
    bool usesDatabase() const;
    bool opensTables() const;
    // Opening one of the run's tables before the rounds: CriaMC with its label, then the
    // dspMesas call that finds its key (currentTable() once answered).
    std::int64_t currentTable() const { return table_; }
    // Each Insert_Mt with an idempotency key of its own (kept by the server, and journaled).
    void keyInserts(bool keyed) { keyed_ = keyed; }

    struct Call {
        Step step;
        std::string line;            // the request line, without LF
        std::size_t item = SIZE_MAX; // the ledger entry of an Insert_Mt
        std::int64_t table = 0;      // the table it concerns, as known when it went out
    };
    // The next call of the mix, with the request id `id`.
    Call next(std::int64_t id);
    // A call of `step` outside the mix (opening the first table).
    Call call(Step step, std::int64_t id);
    Call openTable(const std::string& label, std::int64_t id);
    // Rounds of the mix begun so far, and whether the next call begins one.
    std::uint64_t rounds() const { return rounds_; }
    bool atRoundStart() const { return position_ == 0; }

    // The reply line to a call. Returns false when it is an error reply (or not a reply to it).
    bool onReply(const Call& call, std::int64_t id, std::string_view line);
    // The call's reply never came (the connection broke).
    void onLost(const Call& call);

    const Ledger& ledger() const { return ledger_; }

private:
    std::string requestFor(Step step, std::int64_t id);

    std::vector<Step> calls_; // the mix with Ativa_PDA as its two calls
    std::size_t position_ = 0;
    std::uint64_t rounds_ = 0;
    bool nextBindingReleases_ = true;

    const std::string run_;
    const int terminal_;
    const TableSet* tables_;
    std::string labelToOpen_;    // the next CriaMC's label, when given
    std::uint64_t sequence_ = 0; // numbers tables and items
    bool keyed_ = false;
    std::string tableLabel_; // the last table opened
    std::int64_t table_ = 0; // the key of the last table found
    Ledger ledger_;
};

} // namespace zelta::bench
