#include "client/Errors.h"
#include "client/ProviderCalls.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace zelta::client;

namespace {

// The parameters of a query with an integer and a string marker, as AS_GetParams lists them.
const char* declared = R"([
    {"name":"COD_FUNC","type":"integer","direction":"input","value":0},
    {"name":"SENHA","type":"string","width":20,"direction":"input","value":null}])";

json::value build(const char* declaredJson, std::vector<ParamAssignment> assignments) {
    return buildParameterList(json::parse(declaredJson), assignments);
}

} // namespace

TEST(ParameterList, KeepsTheDeclaredOrderAndTypesAndReplacesTheValuesGiven) {
    struct Case {
        const char* declared;
        std::vector<ParamAssignment> assignments;
        const char* expected;
    };
    const Case cases[] = {
        // Only one of two given: the other keeps its place and current value, so positional
        // binding still matches the statement's markers.
        {declared,
         {{"senha", "1234"}},
         R"([{"name":"COD_FUNC","type":"integer","direction":"input","value":0},
             {"name":"SENHA","type":"string","width":20,"direction":"input","value":"1234"}])"},
        // Given in another order: the declared order wins; integers become numbers.
        {declared,
         {{"SENHA", "x"}, {"COD_FUNC", " 12 "}},
         R"([{"name":"COD_FUNC","type":"integer","direction":"input","value":12},
             {"name":"SENHA","type":"string","width":20,"direction":"input","value":"x"}])"},
        // Nothing declared (AS_GetParams gave null): text parameters in the order given.
        {"null",
         {{"NM", "%CAFE%"}, {"X", "=1"}},
         R"([{"name":"NM","type":"string","direction":"input","value":"%CAFE%"},
             {"name":"X","type":"string","direction":"input","value":"=1"}])"},
        // A name the provider does not declare goes last, as text.
        {R"([{"name":"NR","type":"integer","direction":"input","value":null}])",
         {{"IP", "10.0.0.5"}, {"NR", "3"}},
         R"([{"name":"NR","type":"integer","direction":"input","value":3},
             {"name":"IP","type":"string","direction":"input","value":"10.0.0.5"}])"},
        // Decimals keep their exact digits as text; smallint and float as numbers.
        {R"([{"name":"P","type":"decimal","precision":18,"scale":2,"direction":"input"},
             {"name":"S","type":"smallint","direction":"input"},
             {"name":"F","type":"float","direction":"input"}])",
         {{"P", "5.50"}, {"S", "-3"}, {"F", "0.5"}},
         R"([{"name":"P","type":"decimal","precision":18,"scale":2,"direction":"input",
              "value":"5.50"},
             {"name":"S","type":"smallint","direction":"input","value":-3},
             {"name":"F","type":"float","direction":"input","value":0.5}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(buildParameterList(json::parse(c.declared), c.assignments),
                  json::parse(c.expected));
    }
}

TEST(ParameterList, RefusesValuesThatDoNotFitTheDeclaredType) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"name":"N","type":"integer"}])", "abc"},
        {R"([{"name":"N","type":"integer"}])", "2147483648"},
        {R"([{"name":"N","type":"smallint"}])", "40000"},
        {R"([{"name":"N","type":"decimal"}])", "5,50"},
        {R"([{"name":"N","type":"decimal"}])", "1.2.3"},
        {R"([{"name":"N","type":"float"}])", "x"},
        {R"([{"name":"N","type":"boolean"}])", "maybe"},
    };
    for (auto [declaredJson, text] : cases)
        EXPECT_THROW(build(declaredJson, {{"n", text}}), ArgumentError)
            << declaredJson << " " << text;
    try {
        build(declared, {{"COD_FUNC", "abc"}});
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Parameter COD_FUNC needs a whole number from -2147483648 to "
                               "2147483647, not \"abc\".");
    }
}

TEST(ParameterList, ParsesNameValueAssignments) {
    ParamAssignment a = parseAssignment("NM=%CAFE%=x");
    EXPECT_EQ(a.name, "NM");
    EXPECT_EQ(a.value, "%CAFE%=x");
    EXPECT_EQ(parseAssignment("NM=").value, "");
    EXPECT_THROW(parseAssignment("NM"), ArgumentError);
    EXPECT_THROW(parseAssignment("=5"), ArgumentError);
}
