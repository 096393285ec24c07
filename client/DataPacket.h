#pragma once
// A read-only view of a data packet (the result of AS_GetRecords and of the built-in classes'
// listings): field descriptions and rows, as docs/protocol.md describes them.

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::client {

struct FieldDescription {
    std::string name;
    std::string type;             // "string", "integer", "decimal", "blob", ... as sent
    int width = 0;                // strings
    int precision = 0, scale = 0; // decimals
    bool fixed = false;
    bool required = false;
};

class DataPacket {
public:
    // Keeps a reference to `packet`, which must outlive the view. Throws std::invalid_argument
    // when the value is not a data packet (an object with a "rows" array).
    explicit DataPacket(const boost::json::value& packet);

    // Empty when the packet carries no field descriptions.
    const std::vector<FieldDescription>& fields() const { return fields_; }
    const boost::json::array& rows() const { return *rows_; }
    // The index of the field of that name, matched without regard to case.
    std::optional<std::size_t> column(std::string_view name) const;
    // The number of columns: the fields, or the longest row when there are none.
    std::size_t columnCount() const;

private:
    std::vector<FieldDescription> fields_;
    const boost::json::array* rows_;
};

// Case-insensitive comparison of ASCII names (remote names, field and parameter names).
bool sameName(std::string_view a, std::string_view b);

} // namespace zelta::client
