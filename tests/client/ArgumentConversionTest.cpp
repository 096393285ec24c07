/*
 * Checks how the client turns the text typed for each argument into the JSON value sent to the
 * server: the range each type accepts, the texts refused with ArgumentError and the wording of
 * those errors. It also checks how a method's argument list is matched to the texts when some
 * arguments are output only.
 */
#include "client/ArgumentConversion.h"
#include "client/Errors.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace zelta::client;

namespace {

// One text for one argument type; json is parsed and compared as a JSON value, not as text.
struct Case {
    ArgType type;
    const char* text;
    const char* json; // the converted value, or nullptr when the text is refused
};

} // namespace

// Integer is the signed 32-bit range, with surrounding spaces and a plus sign allowed; Word is 0
// to 65535; Double takes a point and an exponent and refuses a comma and anything not finite,
// 1e999 included; Boolean takes true and false in any case, and 1; Variant is parsed as JSON when
// it can be, else kept as a string.
TEST(ArgumentConversion, ConvertsOrRefusesEachTypeAtItsLimits) {
    const Case cases[] = {
        {ArgType::Integer, "42", "42"},
        {ArgType::Integer, " -7 ", "-7"},
        {ArgType::Integer, "+5", "5"},
        {ArgType::Integer, "2147483647", "2147483647"},
        {ArgType::Integer, "-2147483648", "-2147483648"},
        {ArgType::Integer, "2147483648", nullptr},
        {ArgType::Integer, "-2147483649", nullptr},
        {ArgType::Integer, "99999999999999999999", nullptr},
        {ArgType::Integer, "1.5", nullptr},
        {ArgType::Integer, "12abc", nullptr},
        {ArgType::Integer, "", nullptr},
        {ArgType::Word, "0", "0"},
        {ArgType::Word, "65535", "65535"},
        {ArgType::Word, "65536", nullptr},
        {ArgType::Word, "-1", nullptr},
        {ArgType::Double, "2.5", "2.5E0"},
        {ArgType::Double, "-3", "-3E0"},
        {ArgType::Double, "1e3", "1E3"},
        {ArgType::Double, "1,5", nullptr},
        {ArgType::Double, "nan", nullptr},
        {ArgType::Double, "inf", nullptr},
        {ArgType::Double, "1e999", nullptr},
        {ArgType::Boolean, "true", "true"},
        {ArgType::Boolean, "FALSE", "false"},
        {ArgType::Boolean, "1", "true"},
        {ArgType::Boolean, "yes", nullptr},
        {ArgType::String, "", "\"\""},
        {ArgType::String, "12", "\"12\""},
        {ArgType::String, " a b ", "\" a b \""},
        {ArgType::Variant, "12", "12"},
        {ArgType::Variant, "null", "null"},
        {ArgType::Variant, "[1,\"a\"]", "[1,\"a\"]"},
        {ArgType::Variant, "\"12\"", "\"12\""},
        {ArgType::Variant, "abc", "\"abc\""},
        {ArgType::Variant, "{broken", "\"{broken\""},
        {ArgType::Object, "{}", "{}"},
    };
    for (const Case& c : cases) {
        ArgumentDescription arg{"vArg", c.type, ArgDirection::In};
        SCOPED_TRACE(std::string(typeName(c.type)) + " \"" + c.text + "\"");
        if (c.json) {
            // The E0 exponents make parse return doubles, so "-3" must come back as a double, not
            // an integer.
            EXPECT_EQ(convertArgument(arg, c.text), json::parse(c.json));
        } else {
            EXPECT_THROW(convertArgument(arg, c.text), ArgumentError);
        }
    }
}

// Each message names the argument, the type with what it accepts and the refused text; the Double
// one adds a hint about the decimal point.
TEST(ArgumentConversion, MessagesNameTheArgumentAndWhatItNeeds) {
    try {
        convertArgument({"xAcao", ArgType::Word, ArgDirection::In}, "70000");
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Argument xAcao needs a Word (a whole number from 0 to 65535), "
                               "not \"70000\".");
    }
    try {
        convertArgument({"vQuantidade", ArgType::Double, ArgDirection::In}, "1,5");
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Argument vQuantidade needs a Double (a number such as 2.5), not "
                               "\"1,5\" (write the decimals after a point).");
    }
}

// Out arguments take no text, so this method of four arguments needs three; the var
// OwnerDataStream takes one like an input.
TEST(ArgumentConversion, SkipsOutArgumentsAndChecksTheCount) {
    MethodDescription m{"TServerMethods1.AS_GetRecords",
                        {{"ProviderName", ArgType::String, ArgDirection::In},
                         {"Count", ArgType::Integer, ArgDirection::In},
                         {"RecsOut", ArgType::Integer, ArgDirection::Out},
                         {"OwnerDataStream", ArgType::Variant, ArgDirection::InOut}},
                        ArgType::Variant};
    std::vector<std::string> texts{"dsEstoque", "-1", "null"};
    EXPECT_EQ(convertArguments(m, texts), json::parse(R"(["dsEstoque",-1,null])"));

    std::vector<std::string> tooFew{"dsEstoque"};
    // The error gives the needed and given counts and the full signature, marking out and var
    // arguments.
    try {
        convertArguments(m, tooFew);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "TServerMethods1.AS_GetRecords takes 3 arguments, 1 given: "
                               "TServerMethods1.AS_GetRecords(ProviderName: string, Count: "
                               "Integer, out RecsOut: Integer, var OwnerDataStream: variant): "
                               "variant");
    }
}
