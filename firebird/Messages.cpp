#include "firebird/Messages.h"

#include "firebird/ClientLibrary.h"
#include "firebird/Status.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace zelta::firebird {

namespace {

using Firebird::IMessageMetadata;
using Firebird::ITransaction;

// Character set numbers of the Firebird catalogue.
constexpr unsigned charsetNone = 0;
constexpr unsigned charsetOctets = 1;
constexpr unsigned charsetUnicodeFss = 3;
constexpr unsigned charsetUtf8 = 4;

constexpr unsigned maxVaryingLength = 32765;
constexpr unsigned blobChunk = 32768;

bool isUnicode(unsigned charSet) {
    return charSet == charsetUtf8 || charSet == charsetUnicodeFss;
}

unsigned bytesPerCharacter(unsigned charSet) {
    return charSet == charsetUtf8 ? 4 : charSet == charsetUnicodeFss ? 3 : 1;
}

Firebird::IUtil* util() {
    return master()->getUtilInterface();
}

template <typename T> void store(unsigned char* at, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(at, &value, sizeof value);
}

template <typename T> T load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::string parameterName(unsigned index) {
    return "parameter " + std::to_string(index + 1);
}

void checkDate(const Date& d, unsigned index) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > days[d.month - 1] || (d.month == 2 && d.day == 29 && !leap))
        throw std::invalid_argument("Invalid date " + d.toString() + " for " +
                                    parameterName(index) + ".");
}

void checkTime(const Time& t, unsigned index) {
    if (t.hours < 0 || t.hours > 23 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 ||
        t.seconds > 59 || t.fractions < 0 || t.fractions > 9999)
        throw std::invalid_argument("Invalid time " + t.toString() + " for " +
                                    parameterName(index) + ".");
}

ISC_DATE encode(const Date& d) {
    return util()->encodeDate(static_cast<unsigned>(d.year), static_cast<unsigned>(d.month),
                              static_cast<unsigned>(d.day));
}

ISC_TIME encode(const Time& t) {
    return util()->encodeTime(static_cast<unsigned>(t.hours), static_cast<unsigned>(t.minutes),
                              static_cast<unsigned>(t.seconds), static_cast<unsigned>(t.fractions));
}

Date decode(ISC_DATE value) {
    unsigned y = 0, m = 0, d = 0;
    util()->decodeDate(value, &y, &m, &d);
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

Time decode(ISC_TIME value) {
    unsigned h = 0, m = 0, s = 0, f = 0;
    util()->decodeTime(value, &h, &m, &s, &f);
    return {static_cast<int>(h), static_cast<int>(m), static_cast<int>(s), static_cast<int>(f)};
}

ISC_QUAD writeBlob(Attachment::Impl& attachment, ITransaction* tx, const std::string& data) {
    CheckedStatus st;
    ISC_QUAD id{};
    Handle<Firebird::IBlob> blob(attachment.attachment->createBlob(&st, tx, &id, 0, nullptr));
    for (std::size_t at = 0; at < data.size(); at += blobChunk) {
        const auto length =
            static_cast<unsigned>(std::min<std::size_t>(blobChunk, data.size() - at));
        blob->putSegment(&st, length, data.data() + at);
    }
    blob->close(&st);
    blob.forget();
    return id;
}

std::string readBlob(Attachment::Impl& attachment, ITransaction* tx, ISC_QUAD id) {
    CheckedStatus st;
    Handle<Firebird::IBlob> blob(attachment.attachment->openBlob(&st, tx, &id, 0, nullptr));
    std::string data;
    char buffer[blobChunk];
    for (;;) {
        unsigned length = 0;
        const int result = blob->getSegment(&st, sizeof buffer, buffer, &length);
        if (result == Firebird::IStatus::RESULT_NO_DATA)
            break;
        data.append(buffer, length);
    }
    blob->close(&st);
    blob.forget();
    return data;
}

// Text for the database: UTF-8 where the target is a Unicode column, else Windows-1252.
std::string textFor(Attachment::Impl& attachment, unsigned targetCharSet, const std::string& text) {
    return isUnicode(targetCharSet) ? text : attachment.codec.toDatabase(text);
}

// Keeps a fixed-length Unicode column at its declared number of characters: the message pads
// it to the bytes of the widest characters.
std::string trimFixedUnicode(std::string text, unsigned characters) {
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    while (count > characters && !text.empty() && text.back() == ' ') {
        text.pop_back();
        --count;
    }
    return text;
}

// A single-precision value as the double nearest to its shortest decimal form: the 1.1 a
// FLOAT column holds reads as 1.1, not 1.100000023841858.
double widen(float value) {
    char text[32];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, printed.ptr, result);
    return result;
}

} // namespace

std::vector<ColumnInfo> describe(IMessageMetadata* metadata) {
    CheckedStatus st;
    const unsigned count = metadata->getCount(&st);
    std::vector<ColumnInfo> columns;
    columns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        ColumnInfo c;
        c.name = metadata->getAlias(&st, i);
        c.field = metadata->getField(&st, i);
        c.relation = metadata->getRelation(&st, i);
        const unsigned type = metadata->getType(&st, i) & ~1u;
        const int subType = metadata->getSubType(&st, i);
        const int scale = metadata->getScale(&st, i);
        const unsigned length = metadata->getLength(&st, i);
        const unsigned charSet = metadata->getCharSet(&st, i);
        c.nullable = metadata->isNullable(&st, i);
        switch (type) {
        case SQL_TEXT:
        case SQL_VARYING:
            c.kind = charSet == charsetOctets ? FieldKind::Blob : FieldKind::String;
            c.width = static_cast<int>(length / bytesPerCharacter(charSet));
            c.fixed = type == SQL_TEXT;
            break;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (scale < 0 || subType != 0) {
                // Storage precision: the catalogue's declared precision (NUMERIC(15,2) is
                // stored as a 64-bit integer) is not part of the message description.
                c.kind = FieldKind::Decimal;
                c.precision = type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18;
                c.scale = -scale;
            } else {
                c.kind = type == SQL_SHORT  ? FieldKind::SmallInt
                         : type == SQL_LONG ? FieldKind::Integer
                                            : FieldKind::BigInt;
            }
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            c.kind = FieldKind::Float;
            c.single = type == SQL_FLOAT;
            break;
        case SQL_TYPE_DATE:
            c.kind = FieldKind::Date;
            break;
        case SQL_TYPE_TIME:
            c.kind = FieldKind::Time;
            break;
        case SQL_TIMESTAMP:
            c.kind = FieldKind::Timestamp;
            break;
        case SQL_BOOLEAN:
            c.kind = FieldKind::Boolean;
            break;
        case SQL_BLOB:
            c.kind = subType == isc_blob_text ? FieldKind::Memo : FieldKind::Blob;
            break;
        default:
            c.kind = FieldKind::String;
            break; // SQL_NULL ("? IS NULL"), arrays
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

std::vector<bool> takesAnyCharacter(IMessageMetadata* metadata) {
    CheckedStatus st;
    const unsigned count = metadata->getCount(&st);
    std::vector<bool> unicode(count);
    for (unsigned i = 0; i < count; ++i)
        unicode[i] = isUnicode(metadata->getCharSet(&st, i));
    return unicode;
}

namespace {

// What one parameter becomes in the message, known before anything is written: a null keeps
// the described type; any other value goes with its own type (the database converts it to the
// parameter's declared type), text already in the column's character set.
struct Slot {
    bool null = true;
    unsigned type = 0, length = 0, charSet = charsetNone;
    int scale = 0, subType = 0;
    std::string bytes; // text or binary data
};

Slot planSlot(Attachment::Impl& attachment, IMessageMetadata* described, unsigned i,
              const Value& value) {
    CheckedStatus st;
    Slot slot;
    slot.type = described->getType(&st, i) & ~1u;
    if (std::holds_alternative<Null>(value))
        return slot;
    slot.null = false;
    const unsigned describedCharSet = described->getCharSet(&st, i);
    if (slot.type == SQL_BLOB) {
        slot.subType = described->getSubType(&st, i);
        if (const auto* text = std::get_if<std::string>(&value))
            slot.bytes = slot.subType == isc_blob_text
                             ? textFor(attachment, describedCharSet, *text)
                             : *text;
        else if (const auto* bytes = std::get_if<Bytes>(&value))
            slot.bytes = bytes->data;
        else
            throw std::invalid_argument("The database expects text or bytes for " +
                                        parameterName(i) + " (a blob).");
        return slot;
    }
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                slot.type = SQL_BOOLEAN;
                slot.length = 1;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                slot.type = SQL_INT64;
                slot.length = 8;
            } else if constexpr (std::is_same_v<T, double>) {
                slot.type = SQL_DOUBLE;
                slot.length = 8;
            } else if constexpr (std::is_same_v<T, Decimal>) {
                if (v.scale < 0 || v.scale > 18)
                    throw std::invalid_argument("The decimal " + v.toString() + " for " +
                                                parameterName(i) + " has a scale outside 0 to 18.");
                slot.type = SQL_INT64;
                slot.length = 8;
                slot.scale = -v.scale;
            } else if constexpr (std::is_same_v<T, std::string>) {
                slot.type = SQL_VARYING;
                slot.bytes = textFor(attachment, describedCharSet, v);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                slot.type = SQL_VARYING;
                slot.charSet = charsetOctets;
                slot.bytes = v.data;
            } else if constexpr (std::is_same_v<T, Date>) {
                checkDate(v, i);
                slot.type = SQL_TYPE_DATE;
                slot.length = sizeof(ISC_DATE);
            } else if constexpr (std::is_same_v<T, Time>) {
                checkTime(v, i);
                slot.type = SQL_TYPE_TIME;
                slot.length = sizeof(ISC_TIME);
            } else if constexpr (std::is_same_v<T, Timestamp>) {
                checkDate(v.date, i);
                checkTime(v.time, i);
                slot.type = SQL_TIMESTAMP;
                slot.length = sizeof(ISC_TIMESTAMP);
            }
        },
        value);
    if (slot.type == SQL_VARYING) {
        if (slot.bytes.size() > maxVaryingLength)
            throw std::invalid_argument("The value for " + parameterName(i) + " is " +
                                        std::to_string(slot.bytes.size()) +
                                        " bytes long; at most " + std::to_string(maxVaryingLength) +
                                        " fit a text parameter.");
        slot.length = std::max<unsigned>(1, static_cast<unsigned>(slot.bytes.size()));
    }
    return slot;
}

// The message layout the slots describe.
Handle<IMessageMetadata> layout(IMessageMetadata* described, const std::vector<Slot>& slots) {
    CheckedStatus st;
    Handle<Firebird::IMetadataBuilder> builder(described->getBuilder(&st));
    for (unsigned i = 0; i < slots.size(); ++i) {
        const Slot& slot = slots[i];
        builder->setType(&st, i, slot.type | 1);
        if (slot.null)
            continue;
        if (slot.type == SQL_BLOB) {
            builder->setSubType(&st, i, slot.subType);
        } else {
            builder->setLength(&st, i, slot.length);
            builder->setScale(&st, i, slot.scale);
            if (slot.type == SQL_VARYING)
                builder->setCharSet(&st, i, slot.charSet);
        }
    }
    return Handle<IMessageMetadata>(builder->getMetadata(&st));
}

// Writes a non-null value where its slot's layout puts it; blob data goes into a new blob.
void fill(unsigned char* data, const Slot& slot, const Value& value, Attachment::Impl& attachment,
          ITransaction* tx) {
    switch (slot.type) {
    case SQL_BLOB:
        store(data, writeBlob(attachment, tx, slot.bytes));
        break;
    case SQL_VARYING:
        store<ISC_USHORT>(data, static_cast<ISC_USHORT>(slot.bytes.size()));
        std::memcpy(data + 2, slot.bytes.data(), slot.bytes.size());
        break;
    case SQL_BOOLEAN:
        store<FB_BOOLEAN>(data, std::get<bool>(value) ? FB_TRUE : FB_FALSE);
        break;
    case SQL_INT64:
        if (const auto* d = std::get_if<Decimal>(&value))
            store<ISC_INT64>(data, d->unscaled);
        else
            store<ISC_INT64>(data, std::get<std::int64_t>(value));
        break;
    case SQL_DOUBLE:
        store<double>(data, std::get<double>(value));
        break;
    case SQL_TYPE_DATE:
        store(data, encode(std::get<Date>(value)));
        break;
    case SQL_TYPE_TIME:
        store(data, encode(std::get<Time>(value)));
        break;
    case SQL_TIMESTAMP: {
        const auto& ts = std::get<Timestamp>(value);
        store(data, ISC_TIMESTAMP{encode(ts.date), encode(ts.time)});
        break;
    }
    default:
        break;
    }
}

} // namespace

InputMessage::InputMessage(Attachment::Impl& attachment, ITransaction* tx,
                           IMessageMetadata* described, const std::vector<Value>& values) {
    CheckedStatus st;
    const unsigned count = described->getCount(&st);
    if (values.size() > count)
        throw std::invalid_argument("The statement takes " + std::to_string(count) +
                                    " parameters; " + std::to_string(values.size()) +
                                    " were given.");
    const Value missing{Null{}};
    auto valueAt = [&](unsigned i) -> const Value& {
        return i < values.size() ? values[i] : missing;
    };

    // Planned whole first: a value that cannot go writes no blob.
    std::vector<Slot> slots;
    slots.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        slots.push_back(planSlot(attachment, described, i, valueAt(i)));

    metadata_ = layout(described, slots);
    buffer_.assign(metadata_->getMessageLength(&st), 0);
    for (unsigned i = 0; i < count; ++i) {
        store<ISC_SHORT>(&buffer_[metadata_->getNullOffset(&st, i)], slots[i].null ? -1 : 0);
        if (!slots[i].null)
            fill(&buffer_[metadata_->getOffset(&st, i)], slots[i], valueAt(i), attachment, tx);
    }
}

RowReader::RowReader(IMessageMetadata* metadata) {
    CheckedStatus st;
    const unsigned count = metadata->getCount(&st);
    fields_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        Field f{};
        f.type = metadata->getType(&st, i) & ~1u;
        f.subType = static_cast<unsigned>(metadata->getSubType(&st, i));
        f.length = metadata->getLength(&st, i);
        f.charSet = metadata->getCharSet(&st, i);
        f.offset = metadata->getOffset(&st, i);
        f.nullOffset = metadata->getNullOffset(&st, i);
        f.scale = metadata->getScale(&st, i);
        fields_.push_back(f);
    }
    messageLength_ = metadata->getMessageLength(&st);
}

std::vector<Value> RowReader::read(Attachment::Impl& attachment, ITransaction* tx,
                                   const unsigned char* buffer) const {
    std::vector<Value> row;
    row.reserve(fields_.size());
    for (const Field& f : fields_) {
        if (load<ISC_SHORT>(buffer + f.nullOffset) != 0)
            row.emplace_back(Null{});
        else
            row.push_back(readField(attachment, tx, f, buffer + f.offset));
    }
    return row;
}

Value RowReader::readField(Attachment::Impl& attachment, ITransaction* tx, const Field& f,
                           const unsigned char* data) const {
    const auto text = [&](std::string bytes) -> Value {
        if (f.charSet == charsetOctets)
            return Bytes{std::move(bytes)};
        if (isUnicode(f.charSet))
            return bytes;
        return attachment.codec.fromDatabase(bytes);
    };
    const auto number = [&](std::int64_t unscaled) -> Value {
        if (f.scale < 0 || f.subType != 0)
            return Decimal{unscaled, -f.scale};
        return unscaled;
    };
    switch (f.type) {
    case SQL_TEXT: {
        Value v = text(std::string(reinterpret_cast<const char*>(data), f.length));
        if (isUnicode(f.charSet))
            v = trimFixedUnicode(std::get<std::string>(std::move(v)),
                                 f.length / bytesPerCharacter(f.charSet));
        return v;
    }
    case SQL_VARYING:
        return text(std::string(reinterpret_cast<const char*>(data) + 2, load<ISC_USHORT>(data)));
    case SQL_SHORT:
        return number(load<ISC_SHORT>(data));
    case SQL_LONG:
        return number(load<ISC_LONG>(data));
    case SQL_INT64:
        return number(load<ISC_INT64>(data));
    case SQL_FLOAT:
        return widen(load<float>(data));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return load<double>(data);
    case SQL_TYPE_DATE:
        return decode(load<ISC_DATE>(data));
    case SQL_TYPE_TIME:
        return decode(load<ISC_TIME>(data));
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(data);
        return Timestamp{decode(ts.timestamp_date), decode(ts.timestamp_time)};
    }
    case SQL_BOOLEAN:
        return load<FB_BOOLEAN>(data) != FB_FALSE;
    case SQL_BLOB: {
        std::string bytes = readBlob(attachment, tx, load<ISC_QUAD>(data));
        if (f.subType == isc_blob_text)
            return text(std::move(bytes));
        return Bytes{std::move(bytes)};
    }
    default:
        return Null{}; // arrays are not read
    }
}

} // namespace zelta::firebird
