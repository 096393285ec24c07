/*
 * Maps the protocol's argument types and directions to their wire names and back. Parsing tries
 * every enumerator and compares the name case-insensitively with the matching name function, so
 * names stay consistent both ways only while each enumerator appears in both the switch and the
 * parse list.
 */
#include "protocol/Types.h"

#include "text/Case.h"

namespace zelta::protocol {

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
    // Reached only for a value outside the enumerators, which is then named like Variant.
    return "variant";
}

std::optional<ArgType> parseArgType(std::string_view name) {
    // For example "STRING" matches "string" and yields String; "text" matches nothing and yields
    // none.
    for (ArgType t : {ArgType::Integer, ArgType::Word, ArgType::Double, ArgType::String,
                      ArgType::Boolean, ArgType::Object, ArgType::Variant})
        if (text::equalsIgnoringCase(name, typeName(t)))
            return t;
    return std::nullopt;
}

std::string_view directionName(ArgDirection direction) {
    switch (direction) {
    case ArgDirection::In:
        return "in";
    case ArgDirection::InOut:
        return "in-out";
    case ArgDirection::Out:
        return "out";
    }
    // Reached only for a value outside the enumerators, which is then named like In.
    return "in";
}

std::optional<ArgDirection> parseDirection(std::string_view name) {
    for (ArgDirection d : {ArgDirection::In, ArgDirection::InOut, ArgDirection::Out})
        if (text::equalsIgnoringCase(name, directionName(d)))
            return d;
    return std::nullopt;
}

} // namespace zelta::protocol
