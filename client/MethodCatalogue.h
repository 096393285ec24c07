#pragma once
// The server's own description of its remote methods, read from the built-in class DSAdmin:
// every remote name with its arguments (name, type, direction) and its result. A generic
// client builds its calls from it (see ArgumentConversion.h).

#include "protocol/Types.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::client {

class RpcConnection;

// The types and directions as the protocol names them: typeName, parseArgType.
using protocol::ArgDirection;
using protocol::ArgType;
using protocol::parseArgType;
using protocol::typeName;

struct ArgumentDescription {
    std::string name;
    ArgType type = ArgType::Variant;
    ArgDirection direction = ArgDirection::In;
};

struct MethodDescription {
    std::string name; // the remote name as the server spells it, "TServerMethods1.EchoString"
    std::vector<ArgumentDescription> args; // in interface order
    std::optional<ArgType> result;         // none: the method returns nothing

    // The arguments a caller sends: In and InOut, in interface order.
    std::vector<const ArgumentDescription*> inputs() const;
    // "TServerMethods1.EchoString(Value: string): string"; out arguments marked "out", in-out
    // ones "var".
    std::string signature() const;
};

class MethodCatalogue {
public:
    // Asks the server (DSAdmin.GetServerMethods and DSAdmin.GetServerMethodParameters).
    static MethodCatalogue load(RpcConnection& connection);
    // Builds the catalogue from those two data packets. Throws std::invalid_argument when
    // they do not have the expected columns.
    static MethodCatalogue fromPackets(const boost::json::value& methods,
                                       const boost::json::value& parameters);

    // The method of that remote name, matched without regard to case; null when unknown.
    const MethodDescription* find(std::string_view remoteName) const;
    // Every method, in the server's order.
    const std::vector<MethodDescription>& methods() const { return methods_; }

private:
    std::vector<MethodDescription> methods_;
};

} // namespace zelta::client
