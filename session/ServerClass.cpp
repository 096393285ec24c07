// The session class as the catalogue offers it: the remote methods, the before-connect step,
// then the provider handlers and operations. The update handlers take an argument that cannot
// travel, so they are never offered.

#include "session/ProviderSet.h"
#include "session/ServerMethods.h"

#include <boost/json/value.hpp>

#include <utility>

namespace zelta::session {

namespace {

using server::ArgSpec;
using server::ArgType;
using server::Arguments;
using server::MethodSpec;
using server::Result;

// The dispatcher has checked every argument against its type before the call.
std::int32_t integer(const boost::json::value& v) {
    return static_cast<std::int32_t>(v.as_int64());
}
std::uint16_t word(const boost::json::value& v) {
    return static_cast<std::uint16_t>(v.as_int64());
}
double number(const boost::json::value& v) {
    return v.as_double();
}
std::string text(const boost::json::value& v) {
    return std::string(v.as_string());
}

TServerMethods1& module(server::RemoteObject& self) {
    return static_cast<TServerMethods1&>(self);
}

// Every call runs through Con1, which drops an attachment that broke and attaches again on
// the session's next call. A call it runs once more gets its arguments as they arrived.
std::function<Result(server::RemoteObject&, Arguments&)>
healing(std::function<Result(server::RemoteObject&, Arguments&)> invoke) {
    return [invoke = std::move(invoke)](server::RemoteObject& self, Arguments& args) {
        const Arguments received = args;
        bool first = true;
        return module(self).Con1.run([&] {
            if (!std::exchange(first, false))
                args = received;
            return invoke(self, args);
        });
    };
}

std::vector<MethodSpec> remoteMethods() {
    return {
        {"Ativa_PDA",
         {{"vNrPDA", ArgType::Integer}, {"vIpPDA", ArgType::String}, {"xAcao", ArgType::Word}},
         std::nullopt,
         [](server::RemoteObject& self, Arguments& a) {
             module(self).Ativa_PDA(integer(a[0]), text(a[1]), word(a[2]));
             return Result{};
         }},
        {"CriaMC",
         {{"vCaixa", ArgType::String},
          {"vMC_Nome", ArgType::String},
          {"vMesa_Cartao", ArgType::String},
          {"vCod_Atendente", ArgType::String},
          {"vAtendente", ArgType::String}},
         std::nullopt,
         [](server::RemoteObject& self, Arguments& a) {
             module(self).CriaMC(text(a[0]), text(a[1]), text(a[2]), text(a[3]), text(a[4]));
             return Result{};
         }},
        {"EchoString",
         {{"Value", ArgType::String}},
         ArgType::String,
         [](server::RemoteObject& self, Arguments& a) {
             return Result(boost::json::value(module(self).EchoString(text(a[0]))));
         }},
        {"Insert_Mt",
         {{"vCodigo", ArgType::Integer},
          {"vCod_Mesas_Abertas", ArgType::Integer},
          {"vCod_Produto", ArgType::String},
          {"vDescricao", ArgType::String},
          {"vQuantidade", ArgType::Double},
          {"vObs", ArgType::String},
          {"vCod_Atendente", ArgType::Integer},
          {"vAtendente", ArgType::String},
          {"vIP", ArgType::String},
          {"vMC_Origem", ArgType::Double}},
         std::nullopt,
         [](server::RemoteObject& self, Arguments& a) {
             module(self).Insert_Mt(integer(a[0]), integer(a[1]), text(a[2]), text(a[3]),
                                    number(a[4]), text(a[5]), integer(a[6]), text(a[7]), text(a[8]),
                                    number(a[9]));
             return Result{};
         }},
        {"ReverseString",
         {{"Value", ArgType::String}},
         ArgType::String,
         [](server::RemoteObject& self, Arguments& a) {
             return Result(boost::json::value(module(self).ReverseString(text(a[0]))));
         }},
        // Called remotely it rebuilds the parameter list and sets the caption; it never
        // connects, and the open connection keeps the settings it was opened with.
        {"Con1BeforeConnect",
         {{"Sender", ArgType::Object}},
         std::nullopt,
         [](server::RemoteObject& self, Arguments&) {
             module(self).Con1BeforeConnect();
             return Result{};
         }},
    };
}

} // namespace

server::RemoteClass serverMethodsClass(SessionEnvironment env) {
    server::RemoteClass cls;
    cls.name = "TServerMethods1";
    if (!env.databaseTurns)
        env.databaseTurns = std::make_shared<DatabaseTurns>();
    cls.create = [env]() -> std::unique_ptr<server::RemoteObject> {
        return std::make_unique<TServerMethods1>(env);
    };
    cls.methods = remoteMethods();
    for (auto& m : handlerMethods())
        cls.methods.push_back(std::move(m));
    for (auto& m : providerOperations())
        cls.methods.push_back(std::move(m));
    for (auto& m : cls.methods)
        m.invoke = healing(std::move(m.invoke));
    return cls;
}

} // namespace zelta::session
