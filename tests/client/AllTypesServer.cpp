/*
 * Builds the session class the client tests call and runs it in a server container on a port the
 * system picks. The container gets testClass itself, and create makes a Session for each new
 * session, so Counter's count lasts as long as that session. Each method receives its arguments as
 * JSON values in declared order and writes out and var results back into the same array. The two
 * provider methods accept only the provider name dspEcho, in any letter case, and throw for any
 * other.
 */
#include "AllTypesServer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace zelta::client::test {

namespace json = boost::json;
using namespace zelta::server;

namespace {

// Starts at 0 in each session and is raised only by Counter.
struct Session : RemoteObject {
    std::int64_t counter = 0;
};

// The class's create makes only Session objects, which this downcast relies on.
Session& session(RemoteObject& self) {
    return static_cast<Session&>(self);
}

ArgSpec in(std::string name, ArgType type) {
    return {std::move(name), type, ArgDirection::In};
}

// COD, an integer with value 0, and NOME, a string of width 20 with a null value.
json::value declaredParams() {
    return json::array{
        json::object{{"name", "COD"}, {"type", "integer"}, {"direction", "input"}, {"value", 0}},
        json::object{{"name", "NOME"},
                     {"type", "string"},
                     {"width", 20},
                     {"direction", "input"},
                     {"value", nullptr}}};
}

// Compares an upper-cased copy, so dspEcho and DSPECHO both pass; the error keeps the name as
// sent.
void checkProvider(const json::value& name) {
    std::string upper(name.get_string());
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper != "DSPECHO")
        throw std::runtime_error("Provider not exported: " + std::string(name.get_string()));
}

// A packet of the parameters received, one row each, and a blob column.
json::value paramsPacket(const json::value& params, const json::value& ownerData) {
    // A parameter list that is not an array gives no rows; a parameter without a value gets null,
    // and every row carries the same blob text.
    json::array rows;
    if (const json::array* list = params.if_array())
        for (const json::value& p : *list) {
            const json::object& o = p.as_object();
            rows.push_back(json::array{o.at("name"), o.at("type"),
                                       o.contains("value") ? o.at("value") : nullptr, "QUJDRA=="});
        }
    // The owner data sent in is returned unchanged alongside the packet.
    return json::object{{"fields", json::array{json::object{{"name", "NAME"}, {"type", "string"}},
                                               json::object{{"name", "TYPE"}, {"type", "string"}},
                                               json::object{{"name", "VALUE"}, {"type", "memo"}},
                                               json::object{{"name", "IMG"}, {"type", "blob"}}}},
                        {"rows", std::move(rows)},
                        {"ownerData", ownerData}};
}

RemoteClass testClass() {
    RemoteClass c;
    c.name = "TServerMethods1";
    c.create = [] { return std::make_unique<Session>(); };
    c.methods = {
        {"EchoString",
         {in("Value", ArgType::String)},
         ArgType::String,
         [](RemoteObject&, Arguments& a) { return Result(a[0]); }},
        // Returns its arguments as the server received them.
        {"Types",
         {in("vInteger", ArgType::Integer), in("vWord", ArgType::Word),
          in("vDouble", ArgType::Double), in("vText", ArgType::String),
          in("vFlag", ArgType::Boolean), in("vAny", ArgType::Variant)},
         ArgType::Variant,
         [](RemoteObject&, Arguments& a) { return Result(json::array(a.begin(), a.end())); }},
        // Counts its calls within the session.
        {"Counter",
         {},
         ArgType::Integer,
         [](RemoteObject& self, Arguments&) { return Result(++session(self).counter); }},
        {"Measure",
         {in("vText", ArgType::String),
          {"vLength", ArgType::Integer, ArgDirection::Out},
          {"vState", ArgType::Variant, ArgDirection::InOut}},
         std::nullopt,
         [](RemoteObject&, Arguments& a) {
             // vLength receives the byte length of vText and vState comes back wrapped in a
             // one-element array, so a caller can see both the out and the var argument change.
             a[1] = static_cast<std::int64_t>(a[0].get_string().size());
             a[2] = json::array{a[2]};
             return Result();
         }},
        {"Fail",
         {in("vMessage", ArgType::String)},
         std::nullopt,
         [](RemoteObject&, Arguments& a) -> Result {
             // The exception's message is exactly the text passed in.
             throw std::runtime_error(std::string(a[0].get_string()));
         }},
        {"Sleep",
         {in("vMs", ArgType::Integer)},
         ArgType::Integer,
         [](RemoteObject&, Arguments& a) {
             // Blocks the calling thread for the given milliseconds, then returns the same number.
             std::this_thread::sleep_for(std::chrono::milliseconds(a[0].get_int64()));
             return Result(a[0]);
         }},
        {"AS_GetParams",
         {in("ProviderName", ArgType::String),
          {"OwnerDataStream", ArgType::Variant, ArgDirection::InOut}},
         ArgType::Variant,
         [](RemoteObject&, Arguments& a) {
             // OwnerDataStream is accepted but left as it came.
             checkProvider(a[0]);
             return Result(declaredParams());
         }},
        {"AS_GetRecords",
         {in("ProviderName", ArgType::String),
          in("Count", ArgType::Integer),
          {"RecsOut", ArgType::Integer, ArgDirection::Out},
          in("Options", ArgType::Integer),
          in("CommandText", ArgType::String),
          {"ParamReader", ArgType::Variant, ArgDirection::InOut},
          {"OwnerDataStream", ArgType::Variant, ArgDirection::InOut}},
         ArgType::Variant,
         [](RemoteObject&, Arguments& a) {
             checkProvider(a[0]);
             json::value packet = paramsPacket(a[5], a[6]);
             // RecsOut is the number of rows, one per parameter received; Count, Options and
             // CommandText are not used.
             a[2] = static_cast<std::int64_t>(packet.at("rows").as_array().size());
             return Result(std::move(packet));
         }},
    };
    return c;
}

} // namespace

namespace {

// Port 0 lets the system choose a free port; port() asks the container which one it took.
ContainerOptions ephemeralPort() {
    ContainerOptions options;
    options.port = 0;
    return options;
}

} // namespace

AllTypesServer::AllTypesServer() : container_(testClass, ephemeralPort()) {}

} // namespace zelta::client::test
