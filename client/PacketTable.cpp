/*
 * Renders a DataPacket as an aligned text table in three passes. First it picks the shown columns,
 * by requested name or all of them. Then it turns the header and every value into a Cell of
 * single-line, shortened text with a right-alignment flag. Finally it measures each column's
 * widest cell and pads every cell to that width. Widths are counted in UTF-8 code points so
 * multibyte letters line up, and a row count always ends the output.
 */
#include "client/PacketTable.h"

#include "client/Errors.h"

#include <boost/json/serialize.hpp>

#include <algorithm>

namespace zelta::client {

namespace json = boost::json;

namespace {

bool isContinuationByte(char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx; masking with 0xC0 and comparing to 0x80
    // picks them out.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Width on screen, counted in code points (the suite's texts are Latin script).
std::size_t displayWidth(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

std::string shorten(std::string text, std::size_t maxWidth) {
    // A maxWidth of 0 turns shortening off.
    if (maxWidth == 0 || displayWidth(text) <= maxWidth)
        return text;
    // Keep maxWidth - 1 characters, then the ellipsis.
    std::size_t kept = 0, i = 0;
    for (; i < text.size(); ++i) {
        // Counts lead bytes and stops at the lead byte of the maxWidth-th character: for "abcdef"
        // and maxWidth 4 it stops at i = 3, leaving "abc" plus the ellipsis, 4 wide.
        if (!isContinuationByte(text[i]) && kept++ == maxWidth - 1)
            break;
    }
    text.resize(i);
    return text + "…";
}

// Line breaks and other control characters would break the table's rows.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    return out;
}

// Only these field types align right; every other declared type aligns left.
bool isNumericType(std::string_view type) {
    return type == "smallint" || type == "integer" || type == "bigint" || type == "decimal" ||
           type == "float";
}

struct Cell {
    std::string text;
    bool right = false;
};

Cell cellOf(const json::value* v, const FieldDescription* field, std::size_t maxWidth) {
    // A cell missing from a short row and a JSON null both show as <null>.
    if (!v || v->is_null())
        return {"<null>"};
    // The string is counted as base64 text, so only its decoded size appears.
    if (field && field->type == "blob" && v->is_string())
        return {"(blob " + std::to_string(base64DecodedSize(v->get_string())) + " bytes)"};
    // With a field, its declared type decides even for a string value: a decimal sent as "5.50"
    // aligns right. Without one, only JSON numbers do.
    bool numeric = field ? isNumericType(field->type) : v->is_number();
    // Strings are shown without quotes; other values in their JSON form, e.g. true or [1,2].
    std::string text = v->is_string() ? std::string(v->get_string()) : json::serialize(*v);
    return {shorten(oneLine(text), maxWidth), numeric};
}

void pad(std::string& line, const Cell& cell, std::size_t width) {
    // Widths are the maximum over the header and body cells, so this subtraction is never negative
    // for the cells passed in.
    std::size_t gap = width - displayWidth(cell.text);
    if (cell.right)
        line.append(gap, ' ');
    line += cell.text;
    if (!cell.right)
        line.append(gap, ' ');
}

} // namespace

std::size_t base64DecodedSize(std::string_view text) {
    // Every 4 characters hold 3 bytes; the '=' padding and line breaks hold none.
    std::size_t chars = 0;
    for (char c : text)
        if (c != '=' && c != '\n' && c != '\r' && c != ' ')
            ++chars;
    // "QUJD" has 4 counted characters and gives 3 bytes; "QUI=" has 3 and gives 3*3/4 = 2. Tabs
    // and other characters are counted.
    return chars * 3 / 4;
}

std::string renderTable(const DataPacket& packet, const TableOptions& options) {
    const auto& fields = packet.fields();
    const std::size_t all = packet.columnCount();
    auto nameOf = [&](std::size_t c) {
        // Columns beyond the fields are named by their 1-based position, e.g. "3" for index 2;
        // requested names are compared against these too.
        return c < fields.size() ? fields[c].name : std::to_string(c + 1);
    };

    std::vector<std::size_t> shown;
    for (const std::string& wanted : options.columns) {
        std::size_t c = 0;
        // Compared without regard to case; naming a column twice shows it twice.
        while (c < all && !sameName(nameOf(c), wanted))
            ++c;
        if (c == all) {
            std::string names;
            for (std::size_t i = 0; i < all; ++i)
                names += (i ? ", " : "") + nameOf(i);
            throw ArgumentError("The records have no column " + wanted + "; they have " +
                                (names.empty() ? "none" : names) + ".");
        }
        shown.push_back(c);
    }
    if (options.columns.empty())
        for (std::size_t c = 0; c < all; ++c)
            shown.push_back(c);
    const std::size_t columns = shown.size();

    std::vector<Cell> header(columns);
    for (std::size_t i = 0; i < columns; ++i)
        header[i].text = shorten(oneLine(nameOf(shown[i])), options.maxCellWidth);

    std::vector<std::vector<Cell>> body;
    body.reserve(packet.rows().size());
    for (const json::value& row : packet.rows()) {
        const json::array* values = row.if_array();
        std::vector<Cell> cells(columns);
        for (std::size_t i = 0; i < columns; ++i) {
            std::size_t c = shown[i];
            // Rows that are not arrays, or are shorter than column c, give a null pointer and so
            // show <null>.
            const json::value* v = values && c < values->size() ? &(*values)[c] : nullptr;
            cells[i] = cellOf(v, c < fields.size() ? &fields[c] : nullptr, options.maxCellWidth);
        }
        body.push_back(std::move(cells));
    }

    std::vector<std::size_t> widths(columns);
    // Each column starts at its header's width and grows to its widest body cell.
    for (std::size_t c = 0; c < columns; ++c) {
        widths[c] = displayWidth(header[c].text);
        for (const auto& cells : body)
            widths[c] = std::max(widths[c], displayWidth(cells[c].text));
    }

    auto rowLine = [&](const std::vector<Cell>& cells) {
        std::string line;
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0)
                line += " | ";
            pad(line, cells[c], widths[c]);
        }
        // Trailing blanks of the last column are noise.
        line.erase(line.find_last_not_of(' ') + 1);
        return line + "\n";
    };

    std::string out;
    // With no column to show, header and rule are left out and only the row count is written.
    if (columns > 0) {
        out += rowLine(header);
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0)
                out += "-+-";
            out.append(widths[c], '-');
        }
        out += '\n';
        for (const auto& cells : body)
            out += rowLine(cells);
    }
    // Counts every row, including rows that are not arrays.
    std::size_t n = packet.rows().size();
    out += "(" + std::to_string(n) + (n == 1 ? " row)\n" : " rows)\n");
    return out;
}

} // namespace zelta::client
