#pragma once
// The types and directions of the remote interface, and the names they go by on the wire
// (the built-in class DSAdmin lists them; docs/protocol.md).

#include <optional>
#include <string_view>

namespace zelta::protocol {

enum class ArgType {
    Integer, // integral number, 32-bit signed
    Word,    // integral number, 16-bit unsigned
    Double,  // number
    String,  // string
    Boolean, // true / false
    Object,  // any value, ignored by the method
    Variant, // null, boolean, number, string, array or packet object
};

enum class ArgDirection { In, InOut, Out };

// "Integer", "Word", "Double", "string", "Boolean", "object", "variant".
std::string_view typeName(ArgType type);
// The type of that name, in any case; none for a name the protocol does not have.
std::optional<ArgType> parseArgType(std::string_view name);

// "in", "in-out", "out".
std::string_view directionName(ArgDirection direction);
// The direction of that name, in any case; none for another.
std::optional<ArgDirection> parseDirection(std::string_view name);
// The direction of a method's result in the lists of the built-in class DSAdmin.
inline constexpr std::string_view resultDirection = "return";

} // namespace zelta::protocol
