/*
 * Wraps a JSON data packet without copying its rows. The constructor checks for a "rows" array,
 * keeps a pointer into it, and copies each "fields" entry into a FieldDescription. The member
 * helpers read leniently, giving 0, false or empty text when a key is missing or holds another
 * JSON type. column and columnCount answer from the copied fields, and columnCount falls back to
 * the rows when there are none.
 */
#include "client/DataPacket.h"

#include <algorithm>
#include <stdexcept>

namespace zelta::client {

namespace json = boost::json;

namespace {

int intMember(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    // Only JSON integers count; a width sent as 12.0 or "12" reads as 0.
    return v && v->is_int64() ? static_cast<int>(v->get_int64()) : 0;
}

bool boolMember(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

std::string stringMember(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

} // namespace

bool sameName(std::string_view a, std::string_view b) {
    // ASCII only: adding 32 maps 'A'..'Z' onto 'a'..'z', and every other byte, UTF-8 bytes
    // included, must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

DataPacket::DataPacket(const json::value& packet) {
    const json::object* o = packet.if_object();
    const json::value* rows = o ? o->if_contains("rows") : nullptr;
    if (!rows || !rows->is_array())
        throw std::invalid_argument("not a data packet: it has no \"rows\" array");
    // The pointer refers into `packet`, which is why the caller's value must outlive this view.
    rows_ = &rows->get_array();
    // A missing or non-array "fields" member is accepted and leaves fields_ empty, but a field
    // entry that is not an object is refused.
    if (const json::value* fields = o->if_contains("fields"); fields && fields->is_array()) {
        for (const json::value& f : fields->get_array()) {
            const json::object* fo = f.if_object();
            if (!fo)
                throw std::invalid_argument("not a data packet: a field is not an object");
            fields_.push_back({stringMember(*fo, "name"), stringMember(*fo, "type"),
                               intMember(*fo, "width"), intMember(*fo, "precision"),
                               intMember(*fo, "scale"), boolMember(*fo, "fixed"),
                               boolMember(*fo, "required")});
        }
    }
}

std::optional<std::size_t> DataPacket::column(std::string_view name) const {
    // Returns the first match, so of two fields differing only in case the earlier wins.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (sameName(fields_[i].name, name))
            return i;
    return std::nullopt;
}

std::size_t DataPacket::columnCount() const {
    if (!fields_.empty())
        return fields_.size();
    // Rows that are not arrays are ignored and the longest array row sets the count: rows [1,2]
    // and [1,2,3] give 3, and no rows give 0.
    std::size_t n = 0;
    for (const json::value& row : *rows_)
        if (row.is_array())
            n = std::max(n, row.get_array().size());
    return n;
}

} // namespace zelta::client
