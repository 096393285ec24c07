/*
 * Builds the two built-in remote classes, whose methods answer with listings drawn from the
 * catalogue. Each listing is a packet: an object whose "fields" describe the columns (name, type,
 * width, whether required) and whose "rows" are arrays in that same column order. The listings
 * capture the catalogue by reference and read it on every call, so their rows show whatever
 * classes have been added by then. The parameter and procedure-parameter listings share
 * argumentRows, so they hold the same rows under different column names.
 */
#include "server/BuiltinClasses.h"

#include "server/ArgumentReader.h"

#include "platform/Executable.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <memory>
#include <string>

namespace zelta::server {

namespace json = boost::json;

namespace {

// Holds no state: every built-in method reads only the catalogue and the platform it was built
// with.
class BuiltinObject : public RemoteObject {};

std::unique_ptr<RemoteObject> makeBuiltin() {
    return std::make_unique<BuiltinObject>();
}

// Declared widths of the string columns: names may run to 255, short words such as type or
// direction names to 16.
constexpr std::int64_t nameWidth = 255;
constexpr std::int64_t wordWidth = 16;

// An optional column leaves "required" out entirely rather than setting it to false.
json::object stringField(std::string_view name, std::int64_t width, bool required = true) {
    json::object f{{"name", name}, {"type", "string"}, {"width", width}};
    if (required)
        f["required"] = true;
    return f;
}

json::object integerField(std::string_view name) {
    return {{"name", name}, {"type", "integer"}, {"required", true}};
}

json::value packet(json::array fields, json::array rows) {
    return json::object{{"fields", std::move(fields)}, {"rows", std::move(rows)}};
}

bool hasResult(const MethodSpec& m) {
    return m.result.has_value();
}

// Arguments the client sends (in, in-out) or gets back (out, in-out).
std::int64_t count(const MethodSpec& m, bool sent) {
    std::int64_t n = 0;
    for (const ArgSpec& a : m.args) {
        const bool in = a.direction != ArgDirection::Out;
        const bool out = a.direction != ArgDirection::In;
        n += (sent ? in : out) ? 1 : 0;
    }
    return n;
}

// A null here fills the one optional column, ResultType, for a method without a result.
json::value resultType(const MethodSpec& m) {
    return hasResult(m) ? json::value(typeName(*m.result)) : json::value(nullptr);
}

// One row per argument in interface order, then one for the result where there is one.
// Each row: remote name, argument name, position, type name, direction.
json::array argumentRows(const Catalogue& catalogue) {
    json::array rows;
    for (const CatalogueEntry& e : catalogue.entries()) {
        const MethodSpec& m = *e.method;
        // The result row takes the position after the last argument. For example, two arguments at
        // 0 and 1 put Result at 2.
        std::int64_t position = 0;
        for (const ArgSpec& a : m.args)
            rows.push_back(json::array{e.remoteName, a.name, position++, typeName(a.type),
                                       directionName(a.direction)});
        if (hasResult(m))
            rows.push_back(json::array{e.remoteName, "Result", position, typeName(*m.result),
                                       protocol::resultDirection});
    }
    return rows;
}

json::value serverClasses(const Catalogue& catalogue) {
    json::array rows;
    for (const RemoteClass& c : catalogue.classes())
        rows.push_back(json::array{c.name, "Session"});
    return packet({stringField("ClassName", nameWidth), stringField("LifeCycle", wordWidth)},
                  std::move(rows));
}

json::value serverMethods(const Catalogue& catalogue) {
    json::array rows;
    for (const CatalogueEntry& e : catalogue.entries())
        rows.push_back(json::array{catalogue.classes()[e.classIndex].name, e.method->name,
                                   e.remoteName, resultType(*e.method)});
    return packet({stringField("ClassName", nameWidth), stringField("MethodName", nameWidth),
                   stringField("RemoteName", nameWidth),
                   stringField("ResultType", wordWidth, false)},
                  std::move(rows));
}

json::value serverMethodParameters(const Catalogue& catalogue) {
    return packet({stringField("RemoteName", nameWidth), stringField("ParameterName", nameWidth),
                   integerField("Position"), stringField("TypeName", wordWidth),
                   stringField("Direction", wordWidth)},
                  argumentRows(catalogue));
}

json::value procedures(const Catalogue& catalogue) {
    json::array rows;
    for (const CatalogueEntry& e : catalogue.entries()) {
        const MethodSpec& m = *e.method;
        // The output count adds one for a result. For example, a function with one In-Out argument
        // reports 1 input and 2 outputs.
        rows.push_back(json::array{e.remoteName, hasResult(m) ? "function" : "procedure",
                                   count(m, true), count(m, false) + (hasResult(m) ? 1 : 0)});
    }
    return packet({stringField("ProcedureName", nameWidth), stringField("ProcedureType", wordWidth),
                   integerField("InputParameterCount"), integerField("OutputParameterCount")},
                  std::move(rows));
}

json::value procedureParameters(const Catalogue& catalogue) {
    return packet({stringField("ProcedureName", nameWidth), stringField("ParameterName", nameWidth),
                   integerField("Ordinal"), stringField("TypeName", wordWidth),
                   stringField("ParameterMode", wordWidth)},
                  argumentRows(catalogue));
}

// Every built-in method answers at once from what the server holds.
MethodSpec listing(std::string name, const Catalogue& catalogue,
                   json::value (*make)(const Catalogue&)) {
    // Each listing has no arguments and a Variant result. The lambda holds a reference to the
    // catalogue, which is why the catalogue must outlive the class.
    return immediate(
        {std::move(name), {}, ArgType::Variant, [&catalogue, make](RemoteObject&, Arguments&) {
             return Result(make(catalogue));
         }});
}

} // namespace

RemoteClass adminClass(const Catalogue& catalogue) {
    // Catalogue::add joins the class name and each method name, giving remote names such as
    // DSAdmin.GetServerClasses.
    return {"DSAdmin",
            makeBuiltin,
            {immediate({"GetPlatformName",
                        {},
                        ArgType::String,
                        [](RemoteObject&, Arguments&) {
                            // The platform name is read again on each call rather than stored when
                            // the class is built.
                            return Result(json::value(platform::systemName()));
                        }}),
             listing("GetServerClasses", catalogue, serverClasses),
             listing("GetServerMethods", catalogue, serverMethods),
             listing("GetServerMethodParameters", catalogue, serverMethodParameters)}};
}

RemoteClass metadataClass(const Catalogue& catalogue) {
    return {"DSMetadata",
            makeBuiltin,
            {listing("GetProcedures", catalogue, procedures),
             listing("GetProcedureParameters", catalogue, procedureParameters)}};
}

} // namespace zelta::server
