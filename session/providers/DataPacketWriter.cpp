/*
 * Builds a packet's JSON in one string, appended in call order. The constructor opens the object.
 * writeFieldDescriptions may add fields, keyFields and order, each ending with a comma. writeRow
 * opens "rows" on first use and appends each row as an array, and finish closes both. Descriptions
 * written after a row would land inside the rows array. The field list is held by reference and
 * must outlive the writer, and finish moves the text out.
 */
#include "session/providers/DataPacketWriter.h"

#include "session/providers/JsonAppend.h"
#include "session/providers/ValueCodec.h"

#include <charconv>
#include <stdexcept>

namespace zelta::session::providers {

using firebird::FieldKind;

DataPacketWriter::DataPacketWriter(const std::vector<db::FieldDecl>& fields,
                                   std::size_t expectedSize)
    : fields_(fields) {
    out_.reserve(expectedSize);
    out_.push_back('{');
}

namespace {
void appendNameList(std::string& out, const std::vector<std::string>& names) {
    out += '[';
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendJsonString(out, names[i]);
    }
    out += ']';
}
} // namespace

// Each member ends with a comma because "rows" always follows it. Width is written only for
// String, precision and scale only for Decimal, and required and fixed only when true.
void DataPacketWriter::writeFieldDescriptions(const PacketKeys& keys) {
    out_ += "\"fields\":[";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto& f = fields_[i];
        if (i > 0) {
            out_ += ',';
        }
        out_ += "{\"name\":";
        appendJsonString(out_, f.name);
        out_ += ",\"type\":\"";
        out_ += firebird::toString(f.kind);
        out_ += '"';
        if (f.kind == FieldKind::String) {
            out_ += ",\"width\":" + std::to_string(f.width);
        }
        if (f.kind == FieldKind::Decimal) {
            out_ += ",\"precision\":" + std::to_string(f.precision);
            out_ += ",\"scale\":" + std::to_string(f.scale);
        }
        if (f.required) {
            out_ += ",\"required\":true";
        }
        if (f.fixed) {
            out_ += ",\"fixed\":true";
        }
        out_ += '}';
    }
    out_ += "],";
    if (!keys.keyFields.empty()) {
        out_ += "\"keyFields\":";
        appendNameList(out_, keys.keyFields);
        out_ += ',';
    }
    if (!keys.order.empty()) {
        out_ += "\"order\":";
        appendNameList(out_, keys.order);
        out_ += ',';
    }
}

// Opens the array once. finish calls this too, so a packet without rows still ends with "rows":[]
// before the closing brace.
void DataPacketWriter::startRows() {
    if (!rowsStarted_) {
        out_ += "\"rows\":[";
        rowsStarted_ = true;
    }
}

void DataPacketWriter::writeRow(const Row& row) {
    startRows();
    if (anyRow_) {
        out_ += ',';
    }
    anyRow_ = true;
    out_ += '[';
    // A reference either way: a temporary in the condition copied every value, pictures too.
    static const firebird::Value missing;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) {
            out_ += ',';
        }
        // A row shorter than the field list gets a default-constructed value for each missing
        // field. Values past the last field are not written.
        writeValue(i < row.size() ? row[i] : missing, fields_[i]);
    }
    out_ += ']';
}

std::string DataPacketWriter::finish() {
    startRows();
    out_ += "]}";
    return std::move(out_);
}

void DataPacketWriter::writeValue(const firebird::Value& value, const db::FieldDecl& field) {
    struct Visitor {
        std::string& out;
        const db::FieldDecl& field;
        void operator()(const firebird::Null&) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(std::int64_t n) const {
            // An integer in a Decimal field is handled as a decimal of scale 0, so it comes out
            // quoted and rescaled to the field's scale like any decimal.
            if (field.kind == FieldKind::Decimal) {
                (*this)(firebird::Decimal{n, 0});
                return;
            }
            // 24 characters hold any int64 in decimal: at most 19 digits and a sign.
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
        }
        void operator()(double d) const { appendJsonDouble(out, d); }
        void operator()(const firebird::Decimal& d) const {
            // Only a Decimal field rescales; a decimal value in any other field is written with
            // its own scale.
            quoted(field.kind == FieldKind::Decimal ? rescaled(d, field.scale).toString()
                                                    : d.toString());
        }
        void operator()(const std::string& s) const {
            // Text in a Blob field is sent as base64, the same as raw bytes. In any other field it
            // is escaped JSON text.
            if (field.kind == FieldKind::Blob) {
                out += '"';
                appendBase64(out, s);
                out += '"';
                return;
            }
            appendJsonString(out, s);
        }
        void operator()(const firebird::Bytes& b) const {
            // A text field fed from a binary blob carries the database's single-byte text.
            if (field.kind == FieldKind::Memo || field.kind == FieldKind::String) {
                appendJsonStringFromCp1252(out, b.data);
                return;
            }
            out += '"';
            appendBase64(out, b.data);
            out += '"';
        }
        void operator()(const firebird::Date& d) const { quoted(d.toString()); }
        void operator()(const firebird::Time& t) const { quoted(t.toString()); }
        void operator()(const firebird::Timestamp& t) const { quoted(t.toString()); }
        // Numbers, dates and times as text: digits and punctuation, nothing to escape.
        void quoted(const std::string& text) const {
            out += '"';
            out += text;
            out += '"';
        }
    };
    std::visit(Visitor{out_, field}, value);
}

} // namespace zelta::session::providers
