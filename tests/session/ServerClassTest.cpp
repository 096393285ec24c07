// The session class as the server's catalogue sees it.

#include "session/ServerClass.h"
#include "session/ServerMethods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace zelta::tests {
namespace {

using server::ArgDirection;
using server::ArgType;

std::string describe(const server::MethodSpec& m) {
    std::string s = m.name + "(";
    for (const auto& a : m.args) {
        s += a.name + ": " + std::string(protocol::typeName(a.type));
        if (a.direction != ArgDirection::In)
            s += a.direction == ArgDirection::Out ? " out" : " in out";
        s += "; ";
    }
    s += ")";
    if (m.result)
        s += " -> " + std::string(protocol::typeName(*m.result));
    return s;
}

const server::MethodSpec& method(const server::RemoteClass& cls, std::string_view name) {
    const auto found = std::find_if(cls.methods.begin(), cls.methods.end(),
                                    [&](const auto& m) { return m.name == name; });
    if (found == cls.methods.end())
        throw std::logic_error("no method " + std::string(name));
    return *found;
}

// Every method, handler and provider operation, in catalogue order, with its arguments as
// terminals send them.
TEST(ServerClass, OffersItsWholeSurfaceInOrder) {
    auto cls = session::serverMethodsClass({});
    EXPECT_EQ(cls.name, "TServerMethods1");
    std::vector<std::string> offered;
    for (const auto& m : cls.methods)
        offered.push_back(describe(m));
    EXPECT_EQ(offered,
              (std::vector<std::string>{
                  "Ativa_PDA(vNrPDA: Integer; vIpPDA: string; xAcao: Word; )",
                  "CriaMC(vCaixa: string; vMC_Nome: string; vMesa_Cartao: string; "
                  "vCod_Atendente: string; vAtendente: string; )",
                  "EchoString(Value: string; ) -> string",
                  "Insert_Mt(vCodigo: Integer; vCod_Mesas_Abertas: Integer; "
                  "vCod_Produto: string; vDescricao: string; vQuantidade: Double; vObs: "
                  "string; vCod_Atendente: Integer; vAtendente: string; vIP: string; "
                  "vMC_Origem: Double; )",
                  "ReverseString(Value: string; ) -> string",
                  "Con1BeforeConnect(Sender: object; )",
                  "dspAuxBeforeGetRecords(Sender: object; OwnerData: variant in out; )",
                  "DSPFDQPRODUTOSBeforeGetRecords(Sender: object; OwnerData: variant in out; )",
                  "dspMethodsDataRequest(Sender: object; Input: variant; ) -> variant",
                  "DSPMESAIIValidate(Delta: variant; )",
                  "AS_GetProviderNames() -> string",
                  "AS_GetRecords(ProviderName: string; Count: Integer; RecsOut: Integer out; "
                  "Options: Integer; CommandText: string; ParamReader: variant in out; "
                  "OwnerDataStream: variant in out; ) -> variant",
                  "AS_ApplyUpdates(ProviderName: string; DeltaStream: variant; MaxErrors: "
                  "Integer; ErrorCount: Integer out; OwnerDataStream: variant in out; ) -> "
                  "variant",
                  "AS_DataRequest(ProviderName: string; DataStream: variant; ) -> variant",
                  "AS_GetParams(ProviderName: string; OwnerDataStream: variant in out; ) -> "
                  "variant",
                  "AS_RowRequest(ProviderName: string; RowStream: variant; RequestType: "
                  "Integer; OwnerDataStream: variant in out; ) -> variant",
                  "AS_Execute(ProviderName: string; CommandText: string; ParamReader: variant "
                  "in out; OwnerDataStream: variant in out; )",
              }));
}

TEST(ServerClass, NeverOffersTheUpdateHandlersOrPrivateRoutines) {
    auto cls = session::serverMethodsClass({});
    for (const auto& m : cls.methods) {
        EXPECT_EQ(m.name.find("BeforeUpdateRecord"), std::string::npos) << m.name;
        EXPECT_EQ(m.name.find("AfterUpdateRecord"), std::string::npos) << m.name;
        EXPECT_TRUE(m.invoke) << m.name;
    }
    auto names = std::count_if(cls.methods.begin(), cls.methods.end(),
                               [](const auto& m) { return m.name == "Con1BeforeConnect"; });
    EXPECT_EQ(names, 1);
}

TEST(ServerClass, MakesOneModulePerCallAndRunsMethodsOnIt) {
    session::SessionEnvironment env;
    env.transportPort = [] { return 211; };
    auto cls = session::serverMethodsClass(env);
    auto a = cls.create();
    auto b = cls.create();
    ASSERT_NE(dynamic_cast<session::TServerMethods1*>(a.get()), nullptr);
    EXPECT_NE(a.get(), b.get());

    server::Arguments args{boost::json::value("abc")};
    EXPECT_EQ(method(cls, "EchoString").invoke(*a, args).value,
              boost::json::value("abc - Port: 211"));
    server::Arguments reversed{boost::json::value("a😀b")};
    EXPECT_EQ(method(cls, "ReverseString").invoke(*a, reversed).value, boost::json::value("b😀a"));
}

} // namespace
} // namespace zelta::tests
