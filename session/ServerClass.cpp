// The whole remote surface of TServerMethods1 as the catalogue offers it: the remote methods
// and the before-connect step (their table is in session/RemoteMethods.cpp), then the provider
// handlers and operations. The update handlers take
// an argument that cannot travel, so they are never offered.

#include "session/ServerClass.h"

#include "firebird/Error.h"
#include "protocol/Words.h"
#include "session/InvalidParams.h"
#include "session/ProviderSet.h"
#include "session/ServerMethods.h"
#include "session/handlers/OwnerData.h"
#include "session/handlers/RequestKeys.h"
#include "session/handlers/UnboundHandlers.h"
#include "session/providers/Provider.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <utility>

namespace zelta::session {

namespace {

namespace json = boost::json;
using server::ArgDirection;
using server::ArgSpec;
using server::ArgType;
using server::Arguments;
using server::immediate;
using server::MethodSpec;
using server::RemoteObject;
using server::Result;

// The dispatcher has checked every argument against its type before the call.
std::int32_t integer(const boost::json::value& v) {
    return static_cast<std::int32_t>(v.as_int64());
}
std::string_view textView(const boost::json::value& v) {
    return v.as_string();
}

ArgSpec in(std::string name, ArgType type) {
    return {std::move(name), type, ArgDirection::In};
}
ArgSpec inOut(std::string name, ArgType type) {
    return {std::move(name), type, ArgDirection::InOut};
}
ArgSpec out(std::string name, ArgType type) {
    return {std::move(name), type, ArgDirection::Out};
}

TServerMethods1& module(server::RemoteObject& self) {
    return static_cast<TServerMethods1&>(self);
}

ProviderSet& providersOf(RemoteObject& self) {
    return module(self).providers();
}

// A database error with what a program needs to react, in the reply's data: its SQLSTATE
// and code; for an exception the suite's procedures raise ("exception 1", "-E_MESA_INEXISTENTE",
// "-Mesa ou cartão 999 não encontrado.", "-At procedure ..."), its name and its text, and the
// text alone as the message, which a waiter can read.
[[noreturn]] void rethrowReadable(const firebird::DatabaseError& e) {
    constexpr long exceptionRaised = 335544517; // isc_except
    const std::string message = e.what();
    json::object data{{protocol::data::sqlState, e.sqlState()},
                      {protocol::data::gdsCode, e.gdsCode()}};
    if (e.gdsCode() == exceptionRaised) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at <= message.size();) {
            const std::size_t nl = std::min(message.find('\n', at), message.size());
            lines.push_back(message.substr(at, nl - at));
            at = nl + 1;
        }
        if (lines.size() >= 3 && lines[1].starts_with('-') && lines[2].starts_with('-')) {
            const std::string text = lines[2].substr(1);
            data[protocol::data::exception] = lines[1].substr(1);
            data[protocol::data::text] = text;
            data[protocol::data::database] = message;
            throw server::RemoteError(protocol::code::operationFailed, text, std::move(data));
        }
    }
    throw server::RemoteError(protocol::code::operationFailed, message, std::move(data));
}

// Every call runs through Con1, which drops an attachment that broke and attaches again on
// the session's next call. A call it runs once more gets its arguments as they arrived.
std::function<Result(server::RemoteObject&, Arguments&)>
healing(std::function<Result(server::RemoteObject&, Arguments&)> invoke, bool watched) {
    return [invoke = std::move(invoke), watched](server::RemoteObject& self, Arguments& args) {
        const Arguments received = args;
        bool first = true;
        TServerMethods1& m = module(self);
        const auto run = [&] {
            return m.Con1.run([&] {
                if (!std::exchange(first, false))
                    args = received;
                return invoke(self, args);
            });
        };
        try {
            // A call whose terminal leaves, or whose server stops, while it waits on the
            // database is cancelled there instead of holding the session (and Stop) with it.
            const server::SessionContext* session = self.session();
            const auto& calls = m.environment().abandonedCalls;
            if (!watched || !session || !calls)
                return run();
            const auto watch =
                calls->watch([session] { return session->abandoned(); }, [&m] { m.Con1.cancel(); });
            return run();
        } catch (const firebird::DatabaseError& e) {
            rethrowReadable(e);
        }
    };
}

// Owner data with an element that cannot be read as text: the terminal's to fix, under the
// name of the argument that carried it.
server::RemoteError ownerDataRefusal(const handlers::OwnerDataError& e, std::string_view argument) {
    return invalidParams(e.what(), json::object{{protocol::data::argument, argument},
                                                {protocol::data::limit, "a text or a number"},
                                                {protocol::data::got, e.got()}});
}

// Every failure of a provider operation names the provider the call named, beside whatever
// else its data says, so that a program can tell "which provider" without reading the message.
std::function<Result(server::RemoteObject&, Arguments&)>
namingProvider(std::function<Result(server::RemoteObject&, Arguments&)> invoke) {
    return [invoke = std::move(invoke)](server::RemoteObject& self, Arguments& args) {
        const std::string provider(args.at(0).as_string());
        const auto withProvider = [&](const server::RemoteError& e) {
            json::value data = e.data();
            if (!data.is_object())
                data = json::object();
            data.get_object().emplace(protocol::data::provider, provider);
            return server::RemoteError(e.code(), e.what(), std::move(data));
        };
        try {
            return invoke(self, args);
        } catch (const server::RemoteError& e) {
            throw withProvider(e);
        } catch (const handlers::OwnerDataError& e) {
            throw withProvider(ownerDataRefusal(e, "OwnerDataStream"));
        } catch (const std::exception& e) {
            throw server::RemoteError(protocol::code::operationFailed, e.what(),
                                      json::object{{protocol::data::provider, provider}});
        }
    };
}

// A handler called directly, whose owner data is its argument OwnerData.
void readingOwnerData(const std::function<void()>& body) {
    try {
        body();
    } catch (const handlers::OwnerDataError& e) {
        throw ownerDataRefusal(e, "OwnerData");
    }
}

} // namespace

std::vector<MethodSpec> providerOperations() {
    std::vector<MethodSpec> ops;
    ops.push_back(
        immediate({"AS_GetProviderNames", {}, ArgType::String, [](RemoteObject& self, Arguments&) {
                       return Result(json::string(providersOf(self).names()));
                   }}));
    ops.push_back({"AS_GetRecords",
                   {in("ProviderName", ArgType::String), in("Count", ArgType::Integer),
                    out("RecsOut", ArgType::Integer), in("Options", ArgType::Integer),
                    in("CommandText", ArgType::String), inOut("ParamReader", ArgType::Variant),
                    inOut("OwnerDataStream", ArgType::Variant)},
                   ArgType::Variant,
                   [](RemoteObject& self, Arguments& args) {
                       auto& provider = providersOf(self).find(textView(args[0]));
                       auto records = provider.getRecords(integer(args[1]), integer(args[3]),
                                                          textView(args[4]), args[5], args[6]);
                       args[2] = records.recsOut;
                       if (!records.packet) {
                           return Result(nullptr);
                       }
                       return Result::serialised(std::move(*records.packet));
                   }});
    ops.push_back({"AS_ApplyUpdates",
                   {in("ProviderName", ArgType::String), in("DeltaStream", ArgType::Variant),
                    in("MaxErrors", ArgType::Integer), out("ErrorCount", ArgType::Integer),
                    inOut("OwnerDataStream", ArgType::Variant)},
                   ArgType::Variant,
                   [](RemoteObject& self, Arguments& args) {
                       auto& provider = providersOf(self).find(textView(args[0]));
                       const server::SessionContext* session = self.session();
                       auto result = provider.applyUpdates(args[1], integer(args[2]), [session] {
                           return session && session->abandoned();
                       });
                       args[3] = result.errorCount;
                       return Result(std::move(result.failed));
                   }});
    ops.push_back({"AS_DataRequest",
                   {in("ProviderName", ArgType::String), in("DataStream", ArgType::Variant)},
                   ArgType::Variant,
                   [](RemoteObject& self, Arguments& args) {
                       return Result(
                           providersOf(self).find(textView(args[0])).dataRequest(args[1]));
                   }});
    ops.push_back(
        {"AS_GetParams",
         {in("ProviderName", ArgType::String), inOut("OwnerDataStream", ArgType::Variant)},
         ArgType::Variant,
         [](RemoteObject& self, Arguments& args) {
             return Result(providersOf(self).find(textView(args[0])).getParams());
         }});
    ops.push_back(
        {"AS_RowRequest",
         {in("ProviderName", ArgType::String), in("RowStream", ArgType::Variant),
          in("RequestType", ArgType::Integer), inOut("OwnerDataStream", ArgType::Variant)},
         ArgType::Variant,
         [](RemoteObject& self, Arguments& args) {
             return Result(providersOf(self).find(textView(args[0])).rowRequest());
         }});
    ops.push_back(
        {"AS_Execute",
         {in("ProviderName", ArgType::String), in("CommandText", ArgType::String),
          inOut("ParamReader", ArgType::Variant), inOut("OwnerDataStream", ArgType::Variant)},
         std::nullopt,
         [](RemoteObject& self, Arguments& args) {
             providersOf(self).find(textView(args[0])).execute(textView(args[1]), args[2]);
             // No data set here has output parameters to send back.
             args[2] = nullptr;
             return Result();
         }});
    return ops;
}

std::vector<MethodSpec> handlerMethods() {
    // The date and time separators of "GetDateTime" are the machine's as the server starts.
    handlers::machineSeparators();
    std::vector<MethodSpec> methods;
    methods.push_back({"dspAuxBeforeGetRecords",
                       {in("Sender", ArgType::Object), inOut("OwnerData", ArgType::Variant)},
                       std::nullopt,
                       [](RemoteObject& self, Arguments& args) {
                           readingOwnerData([&] {
                               dspAuxBeforeGetRecords(providersOf(self).handlerContext(), args[1]);
                           });
                           return Result();
                       }});
    methods.push_back({"DSPFDQPRODUTOSBeforeGetRecords",
                       {in("Sender", ArgType::Object), inOut("OwnerData", ArgType::Variant)},
                       std::nullopt,
                       [](RemoteObject&, Arguments& args) {
                           readingOwnerData(
                               [&] { handlers::DSPFDQPRODUTOSBeforeGetRecords(args[1]); });
                           return Result();
                       }});
    methods.push_back({"dspMethodsDataRequest",
                       {in("Sender", ArgType::Object), in("Input", ArgType::Variant)},
                       ArgType::Variant,
                       [](RemoteObject&, Arguments& args) {
                           return Result(handlers::dspMethodsDataRequest(args[1]));
                       }});
    methods.push_back(
        {"DSPMESAIIValidate",
         {in("Delta", ArgType::Variant)},
         std::nullopt,
         [](RemoteObject&, Arguments& args) -> Result { handlers::DSPMESAIIValidate(args[0]); }});
    return methods;
}

server::RemoteClass serverMethodsClass(SessionEnvironment env) {
    server::RemoteClass cls;
    cls.name = "TServerMethods1";
    if (!env.databaseTurns)
        env.databaseTurns = std::make_shared<DatabaseTurns>();
    if (!env.loginGuard)
        env.loginGuard = std::make_shared<LoginGuard>();
    if (!env.abandonedCalls)
        env.abandonedCalls = std::make_shared<AbandonedCalls>();
    cls.create = [env]() -> std::unique_ptr<server::RemoteObject> {
        return std::make_unique<TServerMethods1>(env);
    };
    cls.methods = remoteMethods();
    for (auto& m : handlerMethods())
        cls.methods.push_back(std::move(m));
    for (auto& m : providerOperations())
        cls.methods.push_back(std::move(m));
    // A method that answers at once never waits on the database: nothing to watch.
    for (auto& m : cls.methods) {
        m.invoke = healing(std::move(m.invoke), !m.immediate);
        if (!m.args.empty() && m.args.front().name == "ProviderName")
            m.invoke = namingProvider(std::move(m.invoke));
    }
    return cls;
}

} // namespace zelta::session
