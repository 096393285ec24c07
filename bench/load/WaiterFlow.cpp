/*
 * Turns a mix of steps into the JSON-RPC request lines one waiter terminal sends, round after
 * round, and judges the replies. parseMix reads the mix text, and a WaiterFlow expands it into
 * calls_ and walks it with next(), which at each round's start picks the round's table and then
 * builds the Call through call() and requestFor(). call() adds a ledger entry for each Insert_Mt
 * before its line is built, and onReply or onLost settle that entry's outcome. onReply also learns
 * the table key from a dspMesas reply, which later Insert_Mt and dspMesasI calls of the flow send.
 */
#include "bench/load/WaiterFlow.h"

#include "client/RpcConnection.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace zelta::bench {

namespace json = boost::json;

namespace {

struct StepName {
    Step step;
    std::string_view name;
};
// The names serve both the mix text and the reports; dsEstoque% is the whole-menu search, and
// stepName and parseMix scan this table in order.
constexpr std::array<StepName, stepCount> stepNames{{
    {Step::Funcionarios, "dspFuncionarios"},
    {Step::Estoque, "dsEstoque"},
    {Step::EstoqueAll, "dsEstoque%"},
    {Step::Aux, "dspAux"},
    {Step::CriaMC, "CriaMC"},
    {Step::Mesas, "dspMesas"},
    {Step::InsertMt, "Insert_Mt"},
    {Step::MesasI, "dspMesasI"},
    {Step::AtivaPDA, "Ativa_PDA"},
    {Step::Echo, "EchoString"},
}};

// The demo database's waiters (demo/make-seed): name, terminal password, employee code.
struct Waiter {
    const char* name;
    const char* password;
    int code;
};
// Each terminal plays the entry at its number modulo 6: the password and code go to
// dspFuncionarios, the code and name to CriaMC and Insert_Mt.
constexpr std::array<Waiter, 6> waiters{{
    {"Maria da Silva", "1234", 101},
    {"João Pereira", "4321", 102},
    {"José Carlos Souza", "1111", 103},
    {"Ana Paula Oliveira", "2580", 104},
    {"Antônio Ferreira", "9876", 105},
    {"Francisca Lima", "1357", 106},
}};

// Name searches as a waiter types them, each matching a few products of the demo menu.
constexpr std::array<const char*, 6> searches{"%HEINEKEN%",  "%MOJITO%", "%GUARAN%",
                                              "%COCA-COLA%", "%SKOL%",   "%CAIPIRINHA DE K%"};
// Name prefixes for the dspAux searches that are not by code.
constexpr std::array<const char*, 4> prefixes{"Coca", "Skol", "Mojito", "Sprite"};
// Product codes sent stay within 1 to this number.
constexpr int demoProducts = 2000;

constexpr const char* methods = "TServerMethods1.";

json::object parameter(std::string_view name, json::value value) {
    const bool text = value.is_string();
    return json::object{{"name", name},
                        {"type", text ? "string" : "integer"},
                        {"direction", "input"},
                        {"value", std::move(value)}};
}

json::array getRecords(std::string_view provider, json::value params,
                       json::value ownerData = nullptr) {
    return json::array{provider, -1, 1, "", std::move(params), std::move(ownerData)};
}

std::string line(std::string_view method, json::array params, std::int64_t id,
                 std::string key = {}) {
    return client::requestLine(client::Request{std::string(methods) + std::string(method),
                                               std::move(params), std::move(key)},
                               id);
}

// Whether `line` is a successful reply to request `id`. The server writes its replies as
// {"jsonrpc":"2.0","id":N,"result":...}; anything else is looked at closely.
bool isResult(std::string_view reply, std::int64_t id) {
    // The fast path compares bytes only; a reply with this prefix but no result after it is an
    // error and gives false without parsing.
    const std::string prefix = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",";
    if (reply.starts_with(prefix))
        return reply.substr(prefix.size()).starts_with("\"result\":");
    boost::system::error_code ec;
    // Anything else is parsed, so a reply with other spacing or key order still counts when its id
    // matches and it has a result.
    json::value v = json::parse(reply, ec);
    if (ec || !v.is_object())
        return false;
    const json::value* replyId = v.get_object().if_contains("id");
    return replyId && replyId->is_int64() && replyId->get_int64() == id &&
           v.get_object().contains("result");
}

// The key of the only row of a dspMesas reply, or 0.
std::int64_t onlyTableKey(std::string_view reply) {
    boost::system::error_code ec;
    json::value v = json::parse(reply, ec);
    if (ec)
        return 0;
    // The rows sit under result.result as a packet of fields and rows; exactly one row is
    // required, so both no match and several matches give 0.
    const json::value* packet = v.find_pointer("/result/result", ec);
    if (!packet || !packet->is_object())
        return 0;
    const json::value* fields = packet->get_object().if_contains("fields");
    const json::value* rows = packet->get_object().if_contains("rows");
    if (!fields || !fields->is_array() || !rows || !rows->is_array() ||
        rows->get_array().size() != 1)
        return 0;
    const json::array& names = fields->get_array();
    const json::array& row = rows->get_array()[0].as_array();
    // The CODIGO column is found by the fields' names, and its cell is returned only when it is an
    // integer.
    for (std::size_t i = 0; i < names.size() && i < row.size(); ++i) {
        const json::value* name = names[i].as_object().if_contains("name");
        if (name && name->is_string() && name->get_string() == "CODIGO" && row[i].is_int64())
            return row[i].get_int64();
    }
    return 0;
}

} // namespace

// A step with no entry in the table gives "?".
std::string_view stepName(Step step) {
    for (const auto& s : stepNames)
        if (s.step == step)
            return s.name;
    return "?";
}

std::string_view defaultMix() {
    return "dspFuncionarios,dsEstoque,dspAux,dspMesas,Insert_Mt*3,dspMesasI,Ativa_PDA";
}

// Comma-separated names, each with an optional *count: "dsEstoque,Insert_Mt*3" gives dsEstoque
// then three Insert_Mt. Names may repeat; a trailing comma is ignored, but an empty item as in
// "a,,b" is an unknown step.
std::vector<Step> parseMix(std::string_view text) {
    std::vector<Step> mix;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        int times = 1;
        if (const std::size_t star = item.find('*'); star != std::string_view::npos) {
            const std::string count(item.substr(star + 1));
            std::size_t used = 0;
            // `used` must reach the count's end, so "3x" is refused even though stoi reads 3.
            try {
                times = std::stoi(count, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != count.size() || times < 1 || times > 1000)
                throw std::invalid_argument("In the mix, \"" + std::string(item) +
                                            "\" needs a count from 1 to 1000 after the *");
            item = item.substr(0, star);
        }
        const StepName* found = nullptr;
        for (const auto& s : stepNames)
            if (s.name == item)
                found = &s;
        if (!found) {
            std::string known;
            for (const auto& s : stepNames)
                known += (known.empty() ? "" : ", ") + std::string(s.name);
            throw std::invalid_argument("Unknown step \"" + std::string(item) +
                                        "\" in the mix; the steps are " + known);
        }
        mix.insert(mix.end(), static_cast<std::size_t>(times), found->step);
    }
    if (mix.empty())
        throw std::invalid_argument("The mix names no step");
    return mix;
}

WaiterFlow::WaiterFlow(std::vector<Step> mix, std::string_view run, int terminal,
                       const TableSet* tables)
    : run_(run), terminal_(terminal), tables_(tables) {
    // Each Ativa_PDA in the mix becomes two calls in a row, and requestFor flips the action
    // between them.
    for (Step s : mix) {
        calls_.push_back(s);
        if (s == Step::AtivaPDA)
            calls_.push_back(s); // release, then bind
    }
    // The terminal's address, distinct per run and terminal, sent with Insert_Mt and Ativa_PDA.
    ledger_.terminalAddress = "load-" + run_ + "-" + std::to_string(terminal_);
}

// Index 0 gives "zl-<run>-m1".
std::string WaiterFlow::tableLabel(std::string_view run, std::size_t index) {
    return "zl-" + std::string(run) + "-m" + std::to_string(index + 1);
}

bool WaiterFlow::opensTables() const {
    return std::find(calls_.begin(), calls_.end(), Step::CriaMC) != calls_.end();
}

// With a shared table set and no CriaMC in the mix, next() hands each round a table, so the flow
// needs none of its own; otherwise one is needed only when some step is Insert_Mt or dspMesasI.
bool WaiterFlow::needsTable() const {
    if (tables_ && !tables_->empty() && !opensTables())
        return false;
    for (Step s : calls_)
        if (s == Step::InsertMt || s == Step::MesasI)
            return true;
    return false;
}

bool WaiterFlow::usesDatabase() const {
    return std::any_of(calls_.begin(), calls_.end(), [](Step s) { return s != Step::Echo; });
}

WaiterFlow::Call WaiterFlow::openTable(const std::string& label, std::int64_t id) {
    labelToOpen_ = label;
    return call(Step::CriaMC, id);
}

WaiterFlow::Call WaiterFlow::next(std::int64_t id) {
    const Step step = calls_[position_];
    // With shared tables, terminal plus round number picks the table: 40 tables, terminal 3, round
    // 5 give index 8, so terminals start apart and each moves one table per round.
    if (position_ == 0) {
        // Each round serves the next of the run's open tables.
        if (tables_ && !tables_->empty() && !opensTables()) {
            const OpenTable& t =
                (*tables_)[(static_cast<std::size_t>(terminal_) + rounds_) % tables_->size()];
            tableLabel_ = t.label;
            table_ = t.key;
        }
        ++rounds_;
    }
    position_ = (position_ + 1) % calls_.size();
    return call(step, id);
}

WaiterFlow::Call WaiterFlow::call(Step step, std::int64_t id) {
    // SIZE_MAX in item marks a call with no ledger entry; the table in force is captured now so
    // onReply can compare a dspMesas reply with it.
    Call call{step, {}, SIZE_MAX, table_};
    if (step == Step::InsertMt) {
        // The entry goes in before requestFor, which reads it back through items.back(); its
        // remark, distinct by run, terminal and sequence, is the text sent.
        call.item = ledger_.items.size();
        ledger_.items.push_back(
            {"zl " + run_ + " t" + std::to_string(terminal_) + " n" + std::to_string(++sequence_),
             table_, AddedItem::Outcome::Unknown});
    }
    call.line = requestFor(call.step, id);
    return call;
}

std::string WaiterFlow::requestFor(Step step, std::int64_t id) {
    // turn grows with each Insert_Mt, each generated CriaMC label and each round, so successive
    // searches differ.
    const Waiter& waiter = waiters[static_cast<std::size_t>(terminal_) % waiters.size()];
    const std::size_t turn = static_cast<std::size_t>(sequence_ + rounds_);
    switch (step) {
    case Step::Funcionarios:
        return line("AS_GetRecords",
                    getRecords("dspFuncionarios", json::array{parameter("SENHA", waiter.password),
                                                              parameter("COD_FUNC", waiter.code)}),
                    id);
    case Step::Estoque:
        return line(
            "AS_GetRecords",
            getRecords("dsEstoque", json::array{parameter("NM", searches[turn % searches.size()])}),
            id);
    case Step::EstoqueAll:
        return line("AS_GetRecords", getRecords("dsEstoque", json::array{parameter("NM", "%")}),
                    id);
    case Step::Aux: {
        // Every other search is by code, the rest by name prefix.
        json::array owner = turn % 2 == 0
                                ? json::array{std::to_string(1 + turn % demoProducts), nullptr, ""}
                                : json::array{"", nullptr, prefixes[turn % prefixes.size()]};
        // Turn 4 asks for code "5"; turn 7 for the fourth prefix.
        return line("AS_GetRecords", getRecords("dspAux", nullptr, std::move(owner)), id);
    }
    case Step::CriaMC:
        // A label given to openTable is used once and cleared by the exchange; without one, the
        // terminal makes a new label from run, terminal and the next sequence number.
        tableLabel_ = labelToOpen_.empty() ? "zl-" + run_ + "-" + std::to_string(terminal_) + "-" +
                                                 std::to_string(++sequence_)
                                           : std::exchange(labelToOpen_, {});
        return line(
            "CriaMC",
            json::array{"", "Mesa de carga", tableLabel_, std::to_string(waiter.code), waiter.name},
            id);
    case Step::Mesas:
        return line("AS_GetRecords",
                    getRecords("dspMesas",
                               json::array{parameter("RECEBIDO", "N"),
                                           parameter("MESA_CARTAO", json::string(tableLabel_))}),
                    id);
    case Step::InsertMt: {
        const AddedItem& item = ledger_.items.back();
        // Spreads products over the menu: sequence 3 gives 1 + 111 = code 112.
        const std::string product = std::to_string(1 + sequence_ * 37 % demoProducts);
        // With keyed_ set, the item's remark also goes as the request's key.
        return line("Insert_Mt",
                    json::array{static_cast<std::int64_t>(sequence_), item.table, product,
                                "Produto " + product, 1.0, item.remark, waiter.code, waiter.name,
                                ledger_.terminalAddress, 1.0},
                    id, keyed_ ? item.remark : std::string());
    }
    case Step::MesasI:
        return line("AS_GetRecords",
                    getRecords("dspMesasI", json::array{parameter("COD_MESAS_ABERTAS", table_)}),
                    id);
    case Step::AtivaPDA: {
        // The action flips on each call: 0 when nextBindingReleases_ is set, 1 otherwise; the
        // terminal id sent is 100000 plus the terminal number.
        const int action = nextBindingReleases_ ? 0 : 1;
        nextBindingReleases_ = !nextBindingReleases_;
        return line("Ativa_PDA", json::array{100000 + terminal_, ledger_.terminalAddress, action},
                    id);
    }
    case Step::Echo:
        return line("EchoString", json::array{"Mesa 12: 2x Heineken Long Neck"}, id);
    }
    throw std::logic_error("unknown step");
}

bool WaiterFlow::onReply(const Call& call, std::int64_t id, std::string_view reply) {
    const bool ok = isResult(reply, id);
    // An Insert_Mt reply settles its ledger entry: Added on a result, Refused otherwise.
    if (call.item != SIZE_MAX)
        ledger_.items[call.item].outcome =
            ok ? AddedItem::Outcome::Added : AddedItem::Outcome::Refused;
    if (ok && call.step == Step::Mesas) {
        const std::int64_t key = onlyTableKey(reply);
        if (key == 0)
            return false; // the table was not found once
        if (table_ != 0 && tables_ && !opensTables() && rounds_ > 0)
            return key == call.table; // the round's table, found again by its label
        // Otherwise the found key becomes the table the later calls of the flow send.
        table_ = key;
    }
    return ok;
}

void WaiterFlow::onLost(const Call& call) {
    // For a call whose reply never came, the entry goes back to Unknown rather than Added or
    // Refused.
    if (call.item != SIZE_MAX)
        ledger_.items[call.item].outcome = AddedItem::Outcome::Unknown;
}

} // namespace zelta::bench
