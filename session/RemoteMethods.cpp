// The remote methods of the session module, and their table: each is declared once, in
// remoteMethods() at the end (its remote name and argument names; the types and order are its
// member's signature). Every caller's value travels as a statement parameter: qExec keeps the
// statement's lines (db/Statements.h) with a "?" wherever a value goes, so the database stores a
// name like O'Brien, or any other text, exactly as the terminal sent it.

#include "db/Codes.h"
#include "db/InsertMt.h"
#include "db/Statements.h"
#include "firebird/Error.h"
#include "platform/LocalTime.h"
#include "protocol/Words.h"
#include "session/CodePoints.h"
#include "session/InvalidParams.h"
#include "session/ServerClass.h"
#include "session/ServerMethods.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelta::session {

namespace {

using firebird::Value;

// Blank means nothing but characters up to U+0020, which are single bytes in UTF-8.
bool blank(std::string_view text) {
    for (unsigned char c : text) {
        if (c > 0x20)
            return false;
    }
    return true;
}

struct NamedText {
    const char* argument;
    std::string_view text;
};

// The writing methods' texts reach the kitchen's printer through the suite's print requests,
// where ESC and GS sequences command the printer (cut the paper, open the drawer): a control
// character is refused, every one named once, before anything is written.
void refuseControls(std::initializer_list<NamedText> texts) {
    for (const auto& [argument, text] : texts) {
        std::string got;
        for (const unsigned char c : text) {
            if (c >= 0x20 && c != 0x7F)
                continue;
            char name[8];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
            if (got.find(name) == std::string::npos)
                got += (got.empty() ? "" : ", ") + std::string(name);
        }
        if (!got.empty())
            throw invalidParams(
                std::string(argument) +
                    " holds no control characters (U+0000 to U+001F and U+007F); got " + got,
                boost::json::object{
                    {protocol::data::argument, argument},
                    {protocol::data::limit, "no control characters (U+0000 to U+001F and U+007F)"},
                    {protocol::data::got, got}});
    }
}

// A text that no reading makes a number: anything but digits, signs, a point, an exponent and
// blanks. What could be one is left to the database, which knows its own rules.
bool neverANumber(std::string_view text) {
    if (blank(text))
        return true;
    return text.find_first_not_of("0123456789+-.eE ") != std::string_view::npos;
}

// The local time of day to the millisecond, as the database keeps times (1/10000 s).
firebird::Time localTimeOfDay() {
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const std::tm local = platform::localTime(seconds);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis) * 10};
}

// Assigns a value the way a typed setter does: the parameter takes the value's type too.
void assign(db::Param& param, Value value) {
    if (std::holds_alternative<double>(value))
        param.type = db::FieldKind::Float;
    param.value = std::move(value);
}

// Runs one of the methods' statements with the caller's values, in `tx` or else auto-committed.
// A value that its column cannot hold is refused before anything runs, under the name of the
// argument the statement takes it from.
template <typename... Tx>
void run(AdHocStatement& q, const db::statements::Statement& statement,
         const std::vector<Value>& values, Tx&... tx) {
    if (values.size() != statement.values.size())
        throw std::logic_error("the statement takes " + std::to_string(statement.values.size()) +
                               " values, " + std::to_string(values.size()) + " were given");
    q.lines() = statement.lines;
    try {
        q.execute(tx..., values);
    } catch (const firebird::ValueOutOfRange& e) {
        if (e.index() < statement.values.size())
            throw invalidParams(e, statement.values[e.index()]);
        throw invalidParams(e);
    }
}

} // namespace

// GCC 12 at -O2 warns that the std::string alternative of the number's Value may be used
// uninitialized when that Value is destroyed: it follows the destructor of every alternative,
// though the Value only ever holds the number. That is GCC's known false positive on a union's
// inactive member (the family of GCC bug 80635, first reported for std::optional; clang does not
// warn), so the warning is off for this function alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void TServerMethods1::Ativa_PDA(std::int32_t vNrPDA, const std::string& vIpPDA,
                                std::uint16_t xAcao) {
    refuseControls({{"vIpPDA", vIpPDA}});
    if (xAcao == 0)
        run(qExec, db::statements::releaseTerminal(), {Value(std::int64_t{vNrPDA})});
    if (xAcao == 1)
        run(qExec, db::statements::bindTerminal(), {Value(std::int64_t{vNrPDA}), Value(vIpPDA)});
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void TServerMethods1::CriaMC(const std::string& vCaixa, const std::string& vMC_Nome,
                             const std::string& vMesa_Cartao, const std::string& vCod_Atendente,
                             const std::string& vAtendente) {
    refuseControls({{"vCaixa", vCaixa},
                    {"vMC_Nome", vMC_Nome},
                    {"vMesa_Cartao", vMesa_Cartao},
                    {"vCod_Atendente", vCod_Atendente},
                    {"vAtendente", vAtendente}});
    // A blank cash register is 0; anything else goes as sent and the database converts it
    // (" 3" is 3; text that is not a number fails the insert).
    const bool blankCaixa = blank(vCaixa);
    Value caixa = blankCaixa ? Value(std::int64_t{db::codes::blankCashRegister}) : Value(vCaixa);

    try {
        run(qExec, db::statements::openTable(),
            {caixa, Value(vMC_Nome), Value(vMesa_Cartao), Value(vCod_Atendente),
             Value(vAtendente)});
    } catch (const firebird::DatabaseError& e) {
        // The two number columns take text: the database's "conversion error from string"
        // is the terminal's to fix, under the argument's name. Nothing was written.
        constexpr long conversionError = 335544334; // isc_convert_error
        const auto& codes = e.codes();
        if (std::find(codes.begin(), codes.end(), conversionError) == codes.end())
            throw;
        for (const NamedText& number :
             {NamedText{"vCaixa", blankCaixa ? std::string_view("0") : std::string_view(vCaixa)},
              NamedText{"vCod_Atendente", vCod_Atendente}}) {
            if (neverANumber(number.text))
                throw invalidParams(
                    std::string("argument ") + number.argument +
                        " needs a whole number as text, got \"" + std::string(number.text) + "\"",
                    boost::json::object{{protocol::data::argument, number.argument},
                                        {protocol::data::limit, "a whole number as text"},
                                        {protocol::data::got, number.text}});
        }
        throw;
    }
}

void TServerMethods1::Insert_Mt(std::int32_t vCodigo, std::int32_t vCod_Mesas_Abertas,
                                const std::string& vCod_Produto, const std::string& vDescricao,
                                double vQuantidade, const std::string& vObs,
                                std::int32_t vCod_Atendente, const std::string& vAtendente,
                                const std::string& vIP, double vMC_Origem) {
    refuseControls({{"vCod_Produto", vCod_Produto},
                    {"vDescricao", vDescricao},
                    {"vObs", vObs},
                    {"vAtendente", vAtendente},
                    {"vIP", vIP}});
    namespace p = db::insert_mt;
    auto& params = ProcInsertMT.params();
    // A terminal may have replaced the list through the provider; the positions must exist.
    if (params.size() < p::parameterCount)
        throw std::runtime_error("The procedure " + ProcInsertMT.name() + " has " +
                                 std::to_string(params.size()) + " parameters; " +
                                 std::to_string(p::parameterCount) + " are needed");
    assign(params[p::ICODIGO], std::int64_t{vCodigo});
    assign(params[p::ICOD_MESAS_ABERTAS], std::int64_t{vCod_Mesas_Abertas});
    assign(params[p::ICOD_PRODUTO], vCod_Produto);
    assign(params[p::IDESCRICAO], vDescricao);
    assign(params[p::IQUANTIDADE], vQuantidade);
    assign(params[p::IHORA], localTimeOfDay());
    assign(params[p::IOBS], vObs);
    assign(params[p::ICOD_ATENDENTE], std::int64_t{vCod_Atendente});
    assign(params[p::IATENDENTE], vAtendente);
    assign(params[p::IOPERADOR], vAtendente);
    assign(params[p::IIP], vIP);
    assign(params[p::IMC_ORIGEM], vMC_Origem);

    // The item and its print request stand or fall together: an item the kitchen never hears
    // of, or one a retrying terminal adds twice, is worse than a clear error.
    // Every value is checked against its column before it is sent, so one that does not fit
    // fails the call before the procedure runs.
    auto tx = Con1.attachment().startTransaction();
    try {
        ProcInsertMT.execute(tx);
    } catch (const firebird::ValueOutOfRange& e) {
        throw invalidParams(e, p::argumentOf(ProcInsertMT.inputName(e.index())));
    }
    run(qExec, db::statements::printRequest(),
        {Value(std::int64_t{vCod_Mesas_Abertas}), Value(vIP)}, tx);
    tx.commit();
}

std::string TServerMethods1::EchoString(const std::string& value) {
    if (!env_.transportPort)
        throw std::logic_error("The session has no transport to read the port from");
    return value + " - Port: " + std::to_string(env_.transportPort());
}

std::string TServerMethods1::ReverseString(const std::string& value) {
    return reverseCodePoints(value);
}

namespace {

// A remote method bound to a member of TServerMethods1. The member's own signature gives the
// arguments' types, their order and the result; only the remote names are written beside it.
// The catalogue, the argument reader (by position or by name) and the refusals' argument
// names all come from that one row.

// How a C++ type of a remote method travels. The dispatcher has checked every argument
// against its type before the call, so the conversions cannot fail.
template <class T> struct Wire;
template <> struct Wire<std::int32_t> {
    static constexpr server::ArgType type = server::ArgType::Integer;
    static std::int32_t from(const boost::json::value& v) {
        return static_cast<std::int32_t>(v.as_int64());
    }
};
template <> struct Wire<std::uint16_t> {
    static constexpr server::ArgType type = server::ArgType::Word;
    static std::uint16_t from(const boost::json::value& v) {
        return static_cast<std::uint16_t>(v.as_int64());
    }
};
template <> struct Wire<double> {
    static constexpr server::ArgType type = server::ArgType::Double;
    static double from(const boost::json::value& v) { return v.as_double(); }
};
template <> struct Wire<std::string> {
    static constexpr server::ArgType type = server::ArgType::String;
    static std::string from(const boost::json::value& v) { return std::string(v.as_string()); }
};

template <class R, class... A, std::size_t... I>
server::Result callMember(R (TServerMethods1::*member)(A...), TServerMethods1& self,
                          server::Arguments& args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        (self.*member)(Wire<std::decay_t<A>>::from(args[I])...);
        return {};
    } else {
        return server::Result(
            boost::json::value((self.*member)(Wire<std::decay_t<A>>::from(args[I])...)));
    }
}

template <class R, class... A>
server::MethodSpec bind(std::string name, R (TServerMethods1::*member)(A...),
                        const std::array<const char*, sizeof...(A)>& names) {
    server::MethodSpec m;
    m.name = std::move(name);
    [[maybe_unused]] std::size_t i = 0;
    (m.args.push_back({names[i++], Wire<std::decay_t<A>>::type}), ...);
    if constexpr (!std::is_void_v<R>)
        m.result = Wire<R>::type;
    m.invoke = [member](server::RemoteObject& self, server::Arguments& args) {
        return callMember(member, static_cast<TServerMethods1&>(self), args,
                          std::index_sequence_for<A...>{});
    };
    return m;
}

} // namespace

// The remote methods in catalogue order. A new method: its member in ServerMethods.h, its body
// above, its row here, its statement in db/Statements.h.
std::vector<server::MethodSpec> remoteMethods() {
    using M = TServerMethods1;
    return {
        bind("Ativa_PDA", &M::Ativa_PDA, {"vNrPDA", "vIpPDA", "xAcao"}),
        bind("CriaMC", &M::CriaMC,
             {"vCaixa", "vMC_Nome", "vMesa_Cartao", "vCod_Atendente", "vAtendente"}),
        server::immediate(bind("EchoString", &M::EchoString, {"Value"})),
        bind("Insert_Mt", &M::Insert_Mt,
             {"vCodigo", "vCod_Mesas_Abertas", "vCod_Produto", "vDescricao", "vQuantidade", "vObs",
              "vCod_Atendente", "vAtendente", "vIP", "vMC_Origem"}),
        server::immediate(bind("ReverseString", &M::ReverseString, {"Value"})),
        // Called remotely it rebuilds the parameter list and sets the caption; it never
        // connects, and the open connection keeps the settings it was opened with. Its Sender
        // travels and is ignored.
        {"Con1BeforeConnect",
         {{"Sender", server::ArgType::Object}},
         std::nullopt,
         [](server::RemoteObject& self, server::Arguments&) {
             static_cast<M&>(self).Con1BeforeConnect();
             return server::Result{};
         }},
    };
}

} // namespace zelta::session
