// The session class as the server's catalogue sees it.

#include "session/ServerMethods.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelta::tests {
namespace {

using server::ArgDirection;
using server::ArgType;

std::string describe(const server::MethodSpec& m) {
    std::string s = m.name + "(";
    for (const auto& a : m.args) {
        static const char* types[] = {"Integer", "Word",   "Double", "string",
                                      "Boolean", "object", "variant"};
        s += a.name + ": " + types[static_cast<int>(a.type)];
        if (a.direction != ArgDirection::In)
            s += a.direction == ArgDirection::Out ? " out" : " in out";
        s += "; ";
    }
    s += ")";
    if (m.result)
        s += " -> result";
    return s;
}

TEST(ServerClass, OffersTheRemoteMethodsWithTheirArgumentsFirst) {
    auto cls = session::serverMethodsClass({});
    EXPECT_EQ(cls.name, "TServerMethods1");
    ASSERT_GE(cls.methods.size(), 6u);
    std::vector<std::string> first;
    for (std::size_t i = 0; i < 6; ++i)
        first.push_back(describe(cls.methods[i]));
    EXPECT_EQ(first, (std::vector<std::string>{
                         "Ativa_PDA(vNrPDA: Integer; vIpPDA: string; xAcao: Word; )",
                         "CriaMC(vCaixa: string; vMC_Nome: string; vMesa_Cartao: string; "
                         "vCod_Atendente: string; vAtendente: string; )",
                         "EchoString(Value: string; ) -> result",
                         "Insert_Mt(vCodigo: Integer; vCod_Mesas_Abertas: Integer; "
                         "vCod_Produto: string; vDescricao: string; vQuantidade: Double; vObs: "
                         "string; vCod_Atendente: Integer; vAtendente: string; vIP: string; "
                         "vMC_Origem: Double; )",
                         "ReverseString(Value: string; ) -> result",
                         "Con1BeforeConnect(Sender: object; )",
                     }));
    EXPECT_EQ(cls.methods[2].result, ArgType::String);
    EXPECT_EQ(cls.methods[4].result, ArgType::String);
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
    EXPECT_EQ(cls.methods[2].invoke(*a, args).value, boost::json::value("abc - Port: 211"));
    server::Arguments reversed{boost::json::value("a😀b")};
    EXPECT_EQ(cls.methods[4].invoke(*a, reversed).value, boost::json::value("b😀a"));
}

} // namespace
} // namespace zelta::tests
