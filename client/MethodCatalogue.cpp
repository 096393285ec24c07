#include "client/MethodCatalogue.h"

#include "client/Connection.h"
#include "client/DataPacket.h"

#include <initializer_list>
#include <stdexcept>

namespace zelta::client {

namespace json = boost::json;

namespace {

// The column of the first of `names` the packet has.
std::size_t columnOf(const DataPacket& packet, std::initializer_list<std::string_view> names,
                     std::string_view what) {
    for (std::string_view name : names)
        if (auto c = packet.column(name))
            return *c;
    throw std::invalid_argument("the method description has no " + std::string(what) + " column");
}

std::string textAt(const json::value& row, std::size_t column) {
    const json::array* cells = row.if_array();
    if (!cells || column >= cells->size() || !(*cells)[column].is_string())
        return {};
    return std::string((*cells)[column].get_string());
}

enum class Kind { In, InOut, Out, Result };

std::optional<Kind> parseDirection(std::string_view d) {
    for (auto [name, kind] : {std::pair{"in", Kind::In},
                              {"input", Kind::In},
                              {"inout", Kind::InOut},
                              {"in-out", Kind::InOut},
                              {"var", Kind::InOut},
                              {"out", Kind::Out},
                              {"output", Kind::Out},
                              {"result", Kind::Result},
                              {"return", Kind::Result}})
        if (sameName(d, name))
            return kind;
    return std::nullopt;
}

} // namespace

std::string_view typeName(ArgType type) {
    switch (type) {
    case ArgType::Integer:
        return "Integer";
    case ArgType::Word:
        return "Word";
    case ArgType::Double:
        return "Double";
    case ArgType::String:
        return "string";
    case ArgType::Boolean:
        return "Boolean";
    case ArgType::Object:
        return "object";
    case ArgType::Variant:
        return "variant";
    }
    return "variant";
}

std::optional<ArgType> parseArgType(std::string_view name) {
    for (ArgType t : {ArgType::Integer, ArgType::Word, ArgType::Double, ArgType::String,
                      ArgType::Boolean, ArgType::Object, ArgType::Variant})
        if (sameName(name, typeName(t)))
            return t;
    return std::nullopt;
}

std::vector<const ArgumentDescription*> MethodDescription::inputs() const {
    std::vector<const ArgumentDescription*> in;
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

MethodCatalogue MethodCatalogue::load(Connection& connection) {
    json::value methods = connection.call("DSAdmin.GetServerMethods");
    json::value parameters = connection.call("DSAdmin.GetServerMethodParameters");
    return fromPackets(methods, parameters);
}

MethodCatalogue MethodCatalogue::fromPackets(const json::value& methodsPacket,
                                             const json::value& parametersPacket) {
    MethodCatalogue catalogue;
    DataPacket methods(methodsPacket);
    std::size_t methodName =
        columnOf(methods, {"MethodAlias", "RemoteName", "MethodName"}, "remote name");
    for (const json::value& row : methods.rows())
        catalogue.methods_.push_back({textAt(row, methodName), {}, std::nullopt});

    DataPacket parameters(parametersPacket);
    std::size_t owner =
        columnOf(parameters, {"MethodAlias", "RemoteName", "MethodName"}, "remote name");
    std::size_t name = columnOf(parameters, {"Name", "ParameterName"}, "argument name");
    std::size_t type = columnOf(parameters, {"TypeName", "Type"}, "type");
    std::size_t direction = columnOf(parameters, {"Direction", "ParameterDirection"}, "direction");
    for (const json::value& row : parameters.rows()) {
        std::string remoteName = textAt(row, owner);
        MethodDescription* method = nullptr;
        for (MethodDescription& m : catalogue.methods_)
            if (sameName(m.name, remoteName))
                method = &m;
        if (!method) {
            catalogue.methods_.push_back({remoteName, {}, std::nullopt});
            method = &catalogue.methods_.back();
        }
        std::string typeText = textAt(row, type);
        std::string directionText = textAt(row, direction);
        std::optional<ArgType> t = parseArgType(typeText);
        std::optional<Kind> k = parseDirection(directionText);
        if (!t)
            throw std::invalid_argument("unknown argument type \"" + typeText + "\" of " +
                                        remoteName);
        if (!k)
            throw std::invalid_argument("unknown argument direction \"" + directionText + "\" of " +
                                        remoteName);
        if (*k == Kind::Result) {
            method->result = t;
            continue;
        }
        method->args.push_back({textAt(row, name), *t,
                                *k == Kind::In    ? ArgDirection::In
                                : *k == Kind::Out ? ArgDirection::Out
                                                  : ArgDirection::InOut});
    }
    return catalogue;
}

const MethodDescription* MethodCatalogue::find(std::string_view remoteName) const {
    for (const MethodDescription& m : methods_)
        if (sameName(m.name, remoteName))
            return &m;
    return nullptr;
}

} // namespace zelta::client
