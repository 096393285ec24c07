// The session class as the server's catalogue sees it.

#include "session/ServerClass.h"
#include "session/ServerMethods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace zelta::tests {
namespace {

using server::ArgDirection;
using server::ArgType;

// Renders a method as one line. Each argument is written "name: type", with " out" or " in out"
// added for other directions and "; " after each, and a result adds " -> type". For example,
// "AS_GetProviderNames() -> string".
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

// Finds the first method with that name. If none exists it throws, so the test fails with the name
// instead of reading past the end.
const server::MethodSpec& method(const server::RemoteClass& cls, std::string_view name) {
    const auto found = std::find_if(cls.methods.begin(), cls.methods.end(),
                                    [&](const auto& m) { return m.name == name; });
    if (found == cls.methods.end())
        throw std::logic_error("no method " + std::string(name));
    return *found;
}

// The remote methods come first, as their table declares them, then the handlers and the
// provider operations, with their arguments as terminals send them.
TEST(ServerClass, OffersItsWholeSurfaceInOrder) {
    // An empty environment is enough to build the catalogue.
    auto cls = session::serverMethodsClass({});
    EXPECT_EQ(cls.name, "TServerMethods1");
    const auto declared = session::remoteMethods();
    // The catalogue holds the declared methods and more, so the loop below can read declared[i]
    // for every i under declared.size().
    ASSERT_GE(cls.methods.size(), declared.size());
    std::vector<std::string> offered;
    // The first methods are compared position by position with their declarations; everything
    // after them is collected and compared as a whole below.
    for (std::size_t i = 0; i < cls.methods.size(); ++i) {
        if (i < declared.size())
            EXPECT_EQ(describe(cls.methods[i]), describe(declared[i]));
        else
            offered.push_back(describe(cls.methods[i]));
    }
    // The declared list ends with the connection's step, so the extras follow it.
    EXPECT_EQ(declared.back().name, "Con1BeforeConnect");
    EXPECT_EQ(offered,
              (std::vector<std::string>{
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

// The terminal guide shows every remote method as **`Name(argument, ...)`** with the arguments
// the table declares, in order, and each argument's type in its table: a method added or
// changed there is described, or this fails.
TEST(ServerClass, TheTerminalGuideShowsEveryMethodWithItsArguments) {
    // ZELTA_SOURCE_DIR has to be defined when the test is compiled, so the guide is found from any
    // build directory.
    std::ifstream in(std::string(ZELTA_SOURCE_DIR) + "/docs/terminal-guide.md");
    ASSERT_TRUE(in);
    std::string guide;
    for (std::string word; in >> word;) // one space for any white space: a signature may wrap
        guide += word + " ";
    for (const auto& m : session::remoteMethods()) {
        if (m.name == "Con1BeforeConnect")
            continue; // the connection's step, not a method of the waiter's work
        // For example, a method with arguments a and b is looked for as **`Name(a, b)`**.
        std::string signature = "**`" + m.name + "(";
        for (std::size_t i = 0; i < m.args.size(); ++i)
            signature += (i ? ", " : "") + m.args[i].name;
        signature += ")`**";
        const std::size_t at = guide.find(signature);
        ASSERT_NE(at, std::string::npos) << signature;
        // Its table of arguments, where it has one, gives each its type on the wire.
        const std::size_t end = guide.find("**`", at + signature.size());
        const std::string section = guide.substr(at, end - at);
        if (section.find("| argument | type |") == std::string::npos)
            continue;
        for (const auto& a : m.args) {
            // For example, "| `vIP` | string |", with the type as the wire names it.
            const std::string row =
                "| `" + a.name + "` | " + std::string(protocol::typeName(a.type)) + " |";
            EXPECT_NE(section.find(row), std::string::npos) << m.name << ": " << row;
        }
    }
}

TEST(ServerClass, NeverOffersTheUpdateHandlersOrPrivateRoutines) {
    auto cls = session::serverMethodsClass({});
    for (const auto& m : cls.methods) {
        EXPECT_EQ(m.name.find("BeforeUpdateRecord"), std::string::npos) << m.name;
        EXPECT_EQ(m.name.find("AfterUpdateRecord"), std::string::npos) << m.name;
        // Every offered method can be invoked.
        EXPECT_TRUE(m.invoke) << m.name;
    }
    auto names = std::count_if(cls.methods.begin(), cls.methods.end(),
                               [](const auto& m) { return m.name == "Con1BeforeConnect"; });
    // The connection's step appears exactly once, not repeated among the handlers.
    EXPECT_EQ(names, 1);
}

TEST(ServerClass, MakesOneModulePerCallAndRunsMethodsOnIt) {
    session::SessionEnvironment env;
    // The port is read from the environment; EchoString's reply shows 211 coming through.
    env.transportPort = [] { return 211; };
    auto cls = session::serverMethodsClass(env);
    auto a = cls.create();
    auto b = cls.create();
    ASSERT_NE(dynamic_cast<session::TServerMethods1*>(a.get()), nullptr);
    // Each create makes a module of its own.
    EXPECT_NE(a.get(), b.get());

    server::Arguments args{boost::json::value("abc")};
    EXPECT_EQ(method(cls, "EchoString").invoke(*a, args).value,
              boost::json::value("abc - Port: 211"));
    server::Arguments reversed{boost::json::value("a😀b")};
    // The emoji stays whole after the reversal, so the text is reversed by character, not by byte.
    EXPECT_EQ(method(cls, "ReverseString").invoke(*a, reversed).value, boost::json::value("b😀a"));
}

} // namespace
} // namespace zelta::tests
