/*
 * Builds the list of remote method descriptions from two data packets, one row per method and one
 * row per argument. fromPackets first makes a MethodDescription for each method row, with its
 * result type. It then attaches each parameter row to the method of the same remote name in row
 * order, so methods must all exist before any parameter is read. Columns are found by name without
 * regard to case. A missing column, an unknown type or direction, or a parameter of an unknown
 * method throws std::invalid_argument.
 */
#include "client/MethodCatalogue.h"

#include "client/DataPacket.h"
#include "client/RpcConnection.h"

#include <stdexcept>

namespace zelta::client {

namespace json = boost::json;

namespace {

std::size_t columnOf(const DataPacket& packet, std::string_view name) {
    if (auto c = packet.column(name))
        return *c;
    throw std::invalid_argument("the method descriptions have no " + std::string(name) + " column");
}

std::string textAt(const json::value& row, std::size_t column) {
    const json::array* cells = row.if_array();
    // A non-array row, a row too short for the column, or a non-string cell such as JSON null all
    // read as empty text; this is how a null ResultType comes to mean no result.
    if (!cells || column >= cells->size() || !(*cells)[column].is_string())
        return {};
    return std::string((*cells)[column].get_string());
}

ArgType argTypeOf(std::string_view text, std::string_view remoteName) {
    std::optional<ArgType> t = parseArgType(text);
    // The message names the method, so an unknown type points at the remote name it came from.
    if (!t)
        throw std::invalid_argument("unknown type \"" + std::string(text) + "\" in " +
                                    std::string(remoteName));
    return *t;
}

} // namespace

std::vector<const ArgumentDescription*> MethodDescription::inputs() const {
    std::vector<const ArgumentDescription*> in;
    // The pointers refer into args and last only as long as args is unchanged.
    for (const ArgumentDescription& a : args)
        if (a.direction != ArgDirection::Out)
            in.push_back(&a);
    return in;
}

std::string MethodDescription::signature() const {
    std::string s = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            s += ", ";
        // In arguments get no prefix, e.g. "M(A: T, out B: U, var C: V): R" with each type spelled
        // by typeName.
        if (args[i].direction == ArgDirection::Out)
            s += "out ";
        else if (args[i].direction == ArgDirection::InOut)
            s += "var ";
        s += args[i].name + ": " + std::string(typeName(args[i].type));
    }
    s += ")";
    if (result)
        s += ": " + std::string(typeName(*result));
    return s;
}

MethodCatalogue MethodCatalogue::load(RpcConnection& connection) {
    // Two calls, methods first; any error from a call propagates and no catalogue is built.
    json::value methods = connection.call("DSAdmin.GetServerMethods");
    json::value parameters = connection.call("DSAdmin.GetServerMethodParameters");
    return fromPackets(methods, parameters);
}

// GetServerMethods: one row per remote name (RemoteName, ResultType null for none).
// GetServerMethodParameters: one row per argument in interface order (RemoteName,
// ParameterName, TypeName, Direction in / in-out / out), and a "return" row for a result.
MethodCatalogue MethodCatalogue::fromPackets(const json::value& methodsPacket,
                                             const json::value& parametersPacket) {
    MethodCatalogue catalogue;
    DataPacket methods(methodsPacket);
    std::size_t remoteName = columnOf(methods, "RemoteName");
    std::size_t resultType = columnOf(methods, "ResultType");
    for (const json::value& row : methods.rows()) {
        // A row with an empty remote name still becomes a method with that empty name.
        MethodDescription m{textAt(row, remoteName), {}, std::nullopt};
        if (std::string result = textAt(row, resultType); !result.empty())
            m.result = argTypeOf(result, m.name);
        catalogue.methods_.push_back(std::move(m));
    }

    DataPacket parameters(parametersPacket);
    std::size_t owner = columnOf(parameters, "RemoteName");
    std::size_t name = columnOf(parameters, "ParameterName");
    std::size_t type = columnOf(parameters, "TypeName");
    std::size_t direction = columnOf(parameters, "Direction");
    for (const json::value& row : parameters.rows()) {
        std::string ownerName = textAt(row, owner);
        MethodDescription* method = nullptr;
        // This match is exact and case-sensitive, unlike find; with duplicate remote names the
        // loop keeps the last one. Each parameter row scans all methods.
        for (MethodDescription& m : catalogue.methods_)
            if (m.name == ownerName)
                method = &m;
        if (!method)
            throw std::invalid_argument("arguments described for " + ownerName +
                                        ", which is not among the methods");
        std::string directionText = textAt(row, direction);
        // Result rows are skipped because the result type was already read from the methods
        // packet's ResultType column.
        if (sameName(directionText, protocol::resultDirection))
            continue; // the result type comes with the method
        std::optional<ArgDirection> kind = protocol::parseDirection(directionText);
        if (!kind)
            throw std::invalid_argument("unknown direction \"" + directionText + "\" in " +
                                        ownerName);
        // Arguments are appended in row order, so the interface order kept by args is the order of
        // the parameter rows.
        method->args.push_back({textAt(row, name), argTypeOf(textAt(row, type), ownerName), *kind});
    }
    return catalogue;
}

const MethodDescription* MethodCatalogue::find(std::string_view remoteName) const {
    // The first case-insensitive match wins.
    for (const MethodDescription& m : methods_)
        if (sameName(m.name, remoteName))
            return &m;
    return nullptr;
}

} // namespace zelta::client
