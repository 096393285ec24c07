/*
 * Rewrites a data set's statement text for the database and builds the markers it uses.
 * withPositionalMarkers scans the text once, copying quoted parts and comments untouched and
 * replacing each named marker, in order, with the next entry of a marker list. comparedMarkers
 * builds that list from the declared parameter kinds, and isBlank tells a statement with no text
 * apart.
 */
#include "session/providers/SqlText.h"

#include <algorithm>
#include <cctype>

namespace zelta::session::providers {

namespace {
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
} // namespace

std::string withPositionalMarkers(std::string_view sql, const std::vector<std::string>& markers) {
    std::size_t marker = 0;
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // An unterminated quote copies the rest of the text as is, so no marker after it is
        // replaced.
        if (c == '\'' || c == '"') {
            // A quoted literal or identifier; a doubled quote stays inside it.
            const std::size_t end = sql.find(c, i + 1);
            // Example: 'a''b' is copied as 'a' and then as 'b' with its leading quote, so a colon
            // in either part stays as written.
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 1;
            out.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            // The comment stops before its newline, which the plain-character branch then copies.
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
            out.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 2;
            out.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1])) {
            // Example: ":A = :B" with markers {"CAST(? AS BIGINT)"} gives "CAST(? AS BIGINT) = ?";
            // markers past the list's end become plain "?".
            out += marker < markers.size() ? markers[marker] : std::string("?");
            ++marker;
            i += 1;
            while (i < sql.size() && isNameChar(sql[i])) {
                ++i;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::vector<std::string> comparedMarkers(const db::ParamList& declared) {
    std::vector<std::string> markers;
    markers.reserve(declared.size());
    for (const auto& p : declared) {
        switch (p.type) {
        case db::FieldKind::String:
            markers.push_back("CAST(? AS VARCHAR(" + std::to_string(comparedTextWidth) +
                              ") CHARACTER SET WIN1252)");
            break;
        case db::FieldKind::SmallInt:
        case db::FieldKind::Integer:
        case db::FieldKind::BigInt:
            markers.push_back("CAST(? AS BIGINT)");
            break;
        // Other kinds, such as dates, decimals and floats, are sent uncast.
        default:
            markers.push_back("?");
            break;
        }
    }
    return markers;
}

bool isBlank(const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::all_of(line.begin(), line.end(),
                           [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    });
}

} // namespace zelta::session::providers
