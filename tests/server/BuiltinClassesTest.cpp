// DSAdmin and DSMetadata describe the catalogue well enough for a generic client to build
// its calls.

#include "LineClient.h"
#include "TestClassServer.h"
#include "platform/Executable.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelta::server::test {
namespace {

namespace json = boost::json;

// The rows of a data packet whose first column equals `first`.
std::vector<std::string> rowsOf(const json::value& packet, std::string_view first) {
    // Keeps the packet's row order and serializes each match back to compact JSON text, so
    // expectations compare whole rows as strings; when no row's first cell matches, the result is
    // empty.
    std::vector<std::string> rows;
    for (const json::value& row : packet.at("rows").as_array())
        if (row.as_array()[0] == json::string_view(first))
            rows.push_back(json::serialize(row));
    return rows;
}

// Collects the "name" of each entry in the packet's "fields" array, in order; at() throws if a
// packet has no "fields" or an entry has no "name".
std::vector<std::string> fieldNames(const json::value& packet) {
    std::vector<std::string> names;
    for (const json::value& f : packet.at("fields").as_array())
        names.emplace_back(f.at("name").as_string());
    return names;
}

// The server is declared before the client, so it is listening before the client connects to its
// port. Members are destroyed in reverse order, so the client closes first.
class BuiltinClasses : public ::testing::Test {
protected:
    TestClassServer server;
    LineClient client{server.port()};
};

TEST_F(BuiltinClasses, PlatformNameIsTheSystemsName) {
    const std::string name = zelta::platform::systemName(); // uname's on Linux
    // The platform name is expected to be one of these two strings, and the server must report
    // exactly the same text.
    EXPECT_TRUE(name == "Linux" || name == "Windows") << name;
    EXPECT_EQ(client.call("DSAdmin.GetPlatformName"), name.c_str());
}

TEST_F(BuiltinClasses, ClassesInCatalogueOrder) {
    const json::value packet = client.call("DSAdmin.GetServerClasses");
    EXPECT_EQ(fieldNames(packet), (std::vector<std::string>{"ClassName", "LifeCycle"}));
    // The rows are compared as one array, so order matters: the two built-in classes come first,
    // then TTest, each with the Session life cycle.
    EXPECT_EQ(
        packet.at("rows"),
        json::parse(R"([["DSAdmin","Session"],["DSMetadata","Session"],["TTest","Session"]])"));
}

TEST_F(BuiltinClasses, MethodsWithTheirResultTypes) {
    // Written in lower case: method names are matched without regard to case.
    const json::value packet = client.call("dsadmin.getservermethods");
    EXPECT_EQ(fieldNames(packet),
              (std::vector<std::string>{"ClassName", "MethodName", "RemoteName", "ResultType"}));
    // TTest publishes sixteen methods, one row each.
    EXPECT_EQ(rowsOf(packet, "TTest").size(), 16u);
    const json::array& rows = packet.at("rows").as_array();
    // Finds a row by its third column, RemoteName, and returns it serialized. An empty string
    // means no match, so the EXPECT_EQ below fails with a readable difference.
    auto row = [&](std::string_view remote) -> std::string {
        for (const json::value& r : rows)
            if (r.as_array()[2] == json::string_view(remote))
                return json::serialize(r);
        return "";
    };
    // A method with no result lists null as its ResultType.
    EXPECT_EQ(row("TTest.Nothing"), R"(["TTest","Nothing","TTest.Nothing",null])");
    EXPECT_EQ(row("TTest.Outs"), R"(["TTest","Outs","TTest.Outs","string"])");
    EXPECT_EQ(row("DSAdmin.GetServerMethods"),
              R"(["DSAdmin","GetServerMethods","DSAdmin.GetServerMethods","variant"])");
}

TEST_F(BuiltinClasses, ArgumentsWithNameTypeAndDirection) {
    const json::value packet = client.call("DSAdmin.GetServerMethodParameters");
    EXPECT_EQ(fieldNames(packet), (std::vector<std::string>{"RemoteName", "ParameterName",
                                                            "Position", "TypeName", "Direction"}));
    EXPECT_EQ(rowsOf(packet, "TTest.Outs"),
              (std::vector<std::string>{R"(["TTest.Outs","N",0,"Integer","in"])",
                                        R"(["TTest.Outs","V",1,"variant","in-out"])",
                                        R"(["TTest.Outs","Twice",2,"Integer","out"])",
                                        R"(["TTest.Outs","Result",3,"string","return"])"}));
    EXPECT_EQ(
        rowsOf(packet, "TTest.Types"),
        (std::vector<std::string>{
            R"(["TTest.Types","I",0,"Integer","in"])", R"(["TTest.Types","W",1,"Word","in"])",
            R"(["TTest.Types","D",2,"Double","in"])", R"(["TTest.Types","S",3,"string","in"])",
            R"(["TTest.Types","B",4,"Boolean","in"])", R"(["TTest.Types","O",5,"object","in"])",
            R"(["TTest.Types","V",6,"variant","in"])",
            R"(["TTest.Types","Result",7,"variant","return"])"}));
    // A method with no parameters and no result has no rows here at all, not even a return row.
    EXPECT_TRUE(rowsOf(packet, "TTest.Nothing").empty());
}

TEST_F(BuiltinClasses, MetadataDescribesTheSameMethodsAsProcedures) {
    const json::value procedures = client.call("DSMetadata.GetProcedures");
    // The same TTest.Outs seen in DSAdmin's parameter listing is listed here as a function, and
    // TTest.Swap as a procedure.
    EXPECT_EQ(rowsOf(procedures, "TTest.Outs"),
              (std::vector<std::string>{R"(["TTest.Outs","function",2,3])"}));
    EXPECT_EQ(rowsOf(procedures, "TTest.Swap"),
              (std::vector<std::string>{R"(["TTest.Swap","procedure",2,2])"}));
    const json::value parameters = client.call("DSMetadata.GetProcedureParameters");
    EXPECT_EQ(fieldNames(parameters),
              (std::vector<std::string>{"ProcedureName", "ParameterName", "Ordinal", "TypeName",
                                        "ParameterMode"}));
    EXPECT_EQ(rowsOf(parameters, "TTest.Echo"),
              (std::vector<std::string>{R"(["TTest.Echo","Value",0,"string","in"])",
                                        R"(["TTest.Echo","Result",1,"string","return"])"}));
}

// Both listings are answered from the catalogue. The container is stopped before the counter is
// read, so any session instance would already have been counted by then.
TEST_F(BuiltinClasses, ListingsCreateNoSessionClassInstance) {
    client.call("DSAdmin.GetServerMethodParameters");
    client.call("DSMetadata.GetProcedures");
    client.close();
    server.container->stop();
    EXPECT_EQ(server.state->created.value(), 0);
}

} // namespace
} // namespace zelta::server::test
