/*
 * Translates between this library's values and the XSQLDA data areas of the legacy Firebird client
 * API. describe and takesAnyCharacter read a statement's described layout. InputMessage first
 * plans one Slot per parameter with planSlot, then lays each out in its own buffer, writing blob
 * parameters into new blobs through writeBlob. RowReader builds one aligned buffer for an output
 * layout; after the database writes a row there, read turns each field into a Value and opens
 * blobs through readBlob. Non-Unicode text passes through the attachment's codec in both
 * directions, and dates and times convert between Firebird's day and ten-thousandth counts and
 * calendar fields.
 */
#include "firebird/Messages.h"

#include "firebird/ClientLibrary.h"
#include "firebird/Status.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace zelta::firebird {

namespace {

// Character set numbers of the Firebird catalogue.
constexpr unsigned charsetNone = 0;
constexpr unsigned charsetOctets = 1;
constexpr unsigned charsetUnicodeFss = 3;
constexpr unsigned charsetUtf8 = 4;

// The longest text, in bytes, that planSlot sends as a VARYING parameter; a longer one is refused
// before anything is written.
constexpr unsigned maxVaryingLength = 32765;
// Blobs are written in pieces of this many bytes, which still fits the unsigned short length cast
// below; 70,000 bytes go as 32,768, 32,768 and 4,464.
constexpr unsigned short blobChunk = 32768;

// SQL_BOOLEAN came with Firebird 3; older headers lack it.
constexpr int sqlBoolean = 32764;

// UTF8 and UNICODE_FSS text needs no codec because its bytes are already UTF-8.
bool isUnicode(unsigned charSet) {
    return charSet == charsetUtf8 || charSet == charsetUnicodeFss;
}

// Turns a described byte length into a character count: a UTF8 CHAR(10) is described as 40 bytes,
// and 40 / 4 gives the width 10.
unsigned bytesPerCharacter(unsigned charSet) {
    return charSet == charsetUtf8 ? 4 : charSet == charsetUnicodeFss ? 3 : 1;
}

// The low bit of sqltype only says whether the variable may be null (describe reads it that way);
// clearing it leaves the type to switch on.
int typeOf(const XSQLVAR& var) {
    return var.sqltype & ~1;
}

// The character set of a text column (its low byte; the high byte is the collation) or of a
// text blob (kept where the scale of a number is).
unsigned charSetOf(const XSQLVAR& var) {
    switch (typeOf(var)) {
    case SQL_TEXT:
    case SQL_VARYING:
        return static_cast<unsigned>(var.sqlsubtype) & 0xFF;
    case SQL_BLOB:
        return static_cast<unsigned>(var.sqlscale) & 0xFF;
    default:
        return charsetNone;
    }
}

// store and load copy through memcpy, so the byte area need not be aligned for T; InputMessage's
// per-parameter buffers carry no alignment guarantee.
template <typename T> void store(unsigned char* at, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(at, &value, sizeof value);
}

template <typename T> T load(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Messages count parameters from one, so index 0 is named "parameter 1".
std::string parameterName(unsigned index) {
    return "parameter " + std::to_string(index + 1);
}

void checkDate(const Date& d, unsigned index) {
    // February allows 29 in the table; the leap test then rejects 29 February outside leap years,
    // such as 1900 (divisible by 100 only), but accepts it in 2000 (divisible by 400).
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > days[d.month - 1] || (d.month == 2 && d.day == 29 && !leap))
        throw std::invalid_argument("Invalid date " + d.toString() + " for " +
                                    parameterName(index) + ".");
}

void checkTime(const Time& t, unsigned index) {
    // Fractions are ten-thousandths of a second, so 9999 is the largest; a seconds value of 60 is
    // refused.
    if (t.hours < 0 || t.hours > 23 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 ||
        t.seconds > 59 || t.fractions < 0 || t.fractions > 9999)
        throw std::invalid_argument("Invalid time " + t.toString() + " for " +
                                    parameterName(index) + ".");
}

// Firebird counts days from 17 November 1858 (the Modified Julian Day), 40,587 days before
// 1 January 1970; the arithmetic is that of the proleptic Gregorian calendar.
constexpr int mjdOfUnixEpoch = 40587;

// Counts days in 400-year eras of years that start in March, so the leap day falls last in its
// year. Traced for 1970-01-01: y = 1969, era 4, yearOfEra 369, dayOfYear (153 × 10 + 2) / 5 = 306,
// dayOfEra 135080; 4 × 146097 + 135080 − 719468 = 0, plus the epoch offset gives 40587.
ISC_DATE encode(const Date& d) {
    const int y = d.month <= 2 ? d.year - 1 : d.year;
    // Rounds the era down for negative years, where plain C++ division would round toward zero.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + mjdOfUnixEpoch;
}

// The inverse of encode: 40587 gives z = 719468, era 4, dayOfYear 306 and mp 10, hence month 1 and
// day 1. The month index mp starts at March, so January and February belong to the next calendar
// year, which the returned year adds back.
Date decode(ISC_DATE value) {
    const int z = static_cast<int>(value) - mjdOfUnixEpoch + 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int dayOfEra = z - era * 146097;
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int mp = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int month = mp < 10 ? mp + 3 : mp - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// In ten-thousandths of a second since midnight.
ISC_TIME encode(const Time& t) {
    // Traced for 12:30:15 with 5000 fractions: (750 × 60 + 15) × 10000 + 5000 = 450155000.
    return static_cast<ISC_TIME>(((t.hours * 60 + t.minutes) * 60 + t.seconds) * 10000 +
                                 t.fractions);
}

Time decode(ISC_TIME value) {
    const auto v = static_cast<int>(value);
    // Undoes the sum by division: 450155000 gives 12 hours, 750 % 60 = 30 minutes, 45015 % 60 = 15
    // seconds and 5000 fractions.
    return {v / 36000000, v / 600000 % 60, v / 10000 % 60, v % 10000};
}

// Creates a blob in tx, writes the data in chunks and closes it, returning the id that goes into
// the parameter's area; empty data makes an empty blob.
ISC_QUAD writeBlob(Attachment::Impl& attachment, isc_tr_handle* tx, const std::string& data) {
    ISC_QUAD id{};
    isc_blob_handle blob = 0;
    call(client().createBlob, attachment.handle(), tx, &blob, &id, short{0},
         static_cast<const ISC_SCHAR*>(nullptr));
    try {
        for (std::size_t at = 0; at < data.size(); at += blobChunk) {
            const auto length =
                static_cast<unsigned short>(std::min<std::size_t>(blobChunk, data.size() - at));
            call(client().putSegment, &blob, length, data.data() + at);
        }
        call(client().closeBlob, &blob);
    } catch (...) {
        // Closing on failure releases the open blob handle; that close's own status is dropped, so
        // the first error is the one rethrown.
        Status ignored;
        client().closeBlob(ignored.get(), &blob);
        throw;
    }
    return id;
}

// The blob's total length and its longest segment (isc_blob_info).
struct BlobSize {
    std::size_t total = 0;
    unsigned short longestSegment = 0;
};

// Parses the answer to isc_blob_info. Parsing stops at isc_info_end, at an item that was not asked
// for, or when fewer than three bytes remain; value bytes beyond what size_t holds are ignored,
// and both fields stay zero if nothing came back.
BlobSize blobSize(isc_blob_handle* blob) {
    const char items[] = {isc_info_blob_total_length, isc_info_blob_max_segment};
    char answer[64] = {};
    call(client().blobInfo, blob, static_cast<short>(sizeof items), items,
         static_cast<short>(sizeof answer), answer);
    BlobSize size;
    // Each item, a length of two bytes and a little-endian number of that many bytes.
    for (std::size_t at = 0; at + 3 <= sizeof answer && answer[at] != isc_info_end;) {
        const char item = answer[at];
        const std::size_t length =
            static_cast<unsigned char>(answer[at + 1]) |
            static_cast<std::size_t>(static_cast<unsigned char>(answer[at + 2])) << 8;
        std::size_t value = 0;
        for (std::size_t i = 0; i < length && i < sizeof(std::size_t) && at + 3 + i < sizeof answer;
             ++i)
            value |= static_cast<std::size_t>(static_cast<unsigned char>(answer[at + 3 + i]))
                     << (8 * i);
        // The longest segment is clamped to 65535 so it fits the unsigned short buffer length that
        // readBlob passes to getSegment.
        if (item == isc_info_blob_total_length)
            size.total = value;
        else if (item == isc_info_blob_max_segment)
            size.longestSegment = static_cast<unsigned short>(std::min<std::size_t>(value, 65535));
        else
            break;
        at += 3 + length;
    }
    return size;
}

// Opens the blob in tx and reads it whole; any error closes the blob before it is rethrown.
std::string readBlob(Attachment::Impl& attachment, isc_tr_handle* tx, ISC_QUAD id) {
    isc_blob_handle blob = 0;
    call(client().openBlob, attachment.handle(), tx, &blob, &id, ISC_USHORT{0},
         static_cast<const ISC_UCHAR*>(nullptr));
    std::string data;
    try {
        // Read by its known length, in segments no shorter than its longest: the end of a blob
        // and a segment left in parts are reported as statuses that a newer client raises (and
        // catches) as exceptions inside itself, which cost more than reading a small picture.
        const BlobSize size = blobSize(&blob);
        data.resize(size.total);
        std::size_t read = 0;
        while (read < size.total) {
            // Each read asks for at most one longest segment, and never less than one byte: a
            // 100,000-byte blob with 32,768-byte segments is read as three full segments and then
            // 1,696 bytes.
            const auto room = static_cast<unsigned short>(std::min<std::size_t>(
                size.total - read, std::max<unsigned short>(size.longestSegment, 1)));
            unsigned short length = 0;
            Status status;
            client().getSegment(status.get(), &blob, &length, room, data.data() + read);
            if (status.code() == isc_segstr_eof)
                break; // shorter than it said: keep what came
            // isc_segment means only part of a segment fitted; its bytes still count and the next
            // call carries on.
            if (status.code() != isc_segment)
                status.check();
            if (length == 0)
                break; // the blob ended early: keep what came
            read += length;
        }
        // Shrinks the buffer when the blob delivered fewer bytes than its reported total.
        data.resize(read);
        call(client().closeBlob, &blob);
    } catch (...) {
        Status ignored;
        client().closeBlob(ignored.get(), &blob);
        throw;
    }
    return data;
}

// Text for the database: UTF-8 where the target is a Unicode column, else Windows-1252.
std::string textFor(Attachment::Impl& attachment, unsigned targetCharSet, const std::string& text) {
    // A non-Unicode target goes through the attachment's codec; a Unicode column takes the
    // caller's UTF-8 unchanged.
    return isUnicode(targetCharSet) ? text : attachment.codec.toDatabase(text);
}

// Keeps a fixed-length Unicode column at its declared number of characters: the data area pads
// it to the bytes of the widest characters.
std::string trimFixedUnicode(std::string text, unsigned characters) {
    // Counts code points as the bytes that are not UTF-8 continuation bytes. A UTF8 CHAR(3)
    // holding "abc" arrives as 12 bytes, "abc" and nine blanks, so nine blanks are dropped;
    // trimming stops at the first non-blank.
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
    // to_chars without a precision prints the shortest text that reads back as the same float, and
    // parsing that as a double gives the decimal the column appears to hold. If parsing fails,
    // from_chars leaves result untouched, so the plainly widened float is returned.
    char text[32];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, printed.ptr, result);
    return result;
}

// The bytes a value of this type and length takes in a data area.
std::size_t areaSize(int type, unsigned length) {
    switch (type) {
    // A VARYING area is a two-byte length followed by the text, e.g. 12 bytes for VARCHAR(10) in a
    // single-byte set.
    case SQL_VARYING:
        return length + 2;
    case SQL_TEXT:
        return length;
    // Blobs, arrays and quads occupy only their ISC_QUAD id.
    case SQL_BLOB:
    case SQL_ARRAY:
    case SQL_QUAD:
        return sizeof(ISC_QUAD);
    // A bare "? IS NULL" parameter has no data bytes; InputMessage still allocates one.
    case SQL_NULL:
        return 0;
    // For numbers, dates, times and booleans, sqllen is already their size in bytes.
    default:
        return length;
    }
}

// Rounds an offset up to a multiple of 8, e.g. 13 to 16 and 16 to 16, so each field of RowReader's
// buffer starts 8-byte aligned.
std::size_t aligned(std::size_t offset) {
    return (offset + 7) & ~std::size_t{7};
}

} // namespace

// A count of 0 still gets room for one variable. Storage is allocated in max_align_t units for
// alignment and then zeroed, and sqln records the capacity; sqld, which count() returns, stays 0
// until the owner sets it.
Sqlda::Sqlda(int count) {
    const std::size_t bytes = XSQLDA_LENGTH(std::max(count, 1));
    storage_ = std::make_unique<std::max_align_t[]>((bytes + sizeof(std::max_align_t) - 1) /
                                                    sizeof(std::max_align_t));
    std::memset(storage_.get(), 0, bytes);
    get()->version = SQLDA_VERSION1;
    get()->sqln = static_cast<ISC_SHORT>(std::max(count, 1));
}

std::vector<ColumnInfo> describe(const Sqlda& described) {
    std::vector<ColumnInfo> columns;
    columns.reserve(static_cast<std::size_t>(described.count()));
    for (int i = 0; i < described.count(); ++i) {
        const XSQLVAR& var = described[i];
        ColumnInfo c;
        c.name.assign(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        c.field.assign(var.sqlname, static_cast<std::size_t>(var.sqlname_length));
        c.relation.assign(var.relname, static_cast<std::size_t>(var.relname_length));
        const int type = typeOf(var);
        const int subType = var.sqlsubtype;
        const int scale = var.sqlscale;
        // sqllen is a signed short; reading it through unsigned short keeps lengths above 32767
        // positive.
        const auto length = static_cast<unsigned>(static_cast<unsigned short>(var.sqllen));
        const unsigned charSet = charSetOf(var);
        c.nullable = (var.sqltype & 1) != 0;
        switch (type) {
        case SQL_TEXT:
        case SQL_VARYING:
            // Text in CHARACTER SET OCTETS is binary; it is reported as a Blob kind that keeps its
            // width.
            c.kind = charSet == charsetOctets ? FieldKind::Blob : FieldKind::String;
            // Width is in characters: a UTF8 VARCHAR(20) described as 80 bytes gives 20.
            c.width = static_cast<int>(length / bytesPerCharacter(charSet));
            c.fixed = type == SQL_TEXT;
            break;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            // A negative scale or a non-zero subtype makes an integer column an exact decimal;
            // sqlscale −2 becomes scale 2.
            if (scale < 0 || subType != 0) {
                // Storage precision: the catalogue's declared precision (NUMERIC(15,2) is
                // stored as a 64-bit integer) is not part of the description.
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
            // single marks FLOAT, so limit checks can apply single-precision bounds.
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
        case sqlBoolean:
            c.kind = FieldKind::Boolean;
            break;
        case SQL_BLOB:
            // Only text blobs become Memo; every other blob subtype is binary.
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

// Types other than text and blobs get character set none from charSetOf, so their entries are
// false.
std::vector<bool> takesAnyCharacter(const Sqlda& described) {
    std::vector<bool> unicode(static_cast<std::size_t>(described.count()));
    for (int i = 0; i < described.count(); ++i)
        unicode[static_cast<std::size_t>(i)] = isUnicode(charSetOf(described[i]));
    return unicode;
}

namespace {

// What one parameter becomes in the data area, known before anything is written: a null keeps
// the described type; any other value goes with its own type (the database converts it to the
// parameter's declared type), text already in the column's character set.
struct Slot {
    // Stays true only for a Null value, whose slot keeps the described type, length, scale and
    // subtype.
    bool null = true;
    int type = 0;
    // Becomes the variable's sqllen: the data length for VARYING, 8 for INT64 and double, the id
    // size for blobs.
    unsigned length = 0;
    int scale = 0, subType = 0;
    std::string bytes; // text or binary data
};

// Decides the type and length for parameter i without touching the database, and validates dates,
// times, decimal scales and text lengths, so InputMessage can refuse a value before any blob
// exists.
Slot planSlot(Attachment::Impl& attachment, const XSQLVAR& described, unsigned i,
              const Value& value) {
    Slot slot;
    slot.type = typeOf(described);
    slot.length = static_cast<unsigned short>(described.sqllen);
    slot.scale = described.sqlscale;
    slot.subType = described.sqlsubtype;
    if (std::holds_alternative<Null>(value))
        return slot;
    slot.null = false;
    const unsigned describedCharSet = charSetOf(described);
    // A blob parameter stays a blob whatever the value: only text blobs are converted to the
    // column's character set, and value types other than text and bytes are refused.
    if (slot.type == SQL_BLOB) {
        if (const auto* text = std::get_if<std::string>(&value))
            slot.bytes = slot.subType == isc_blob_text
                             ? textFor(attachment, describedCharSet, *text)
                             : *text;
        else if (const auto* bytes = std::get_if<Bytes>(&value))
            slot.bytes = bytes->data;
        else
            throw std::invalid_argument("The database expects text or bytes for " +
                                        parameterName(i) + " (a blob).");
        slot.length = sizeof(ISC_QUAD);
        return slot;
    }
    // Other parameters describe the value itself, so the described scale and subtype are cleared
    // before the value sets its own.
    slot.scale = 0;
    slot.subType = 0;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                if (slot.type == sqlBoolean) {
                    slot.length = 1;
                } else {
                    // Only a Firebird 3 or later knows a boolean; any other column takes the
                    // text the database itself would make of it.
                    slot.type = SQL_VARYING;
                    slot.bytes = v ? "TRUE" : "FALSE";
                }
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
                // The decimal's digits go unscaled with a negative scale: Decimal{12345, 2} is
                // sent as INT64 12345 with sqlscale −2, which the database reads as 123.45.
                slot.scale = -v.scale;
            } else if constexpr (std::is_same_v<T, std::string>) {
                slot.type = SQL_VARYING;
                slot.bytes = textFor(attachment, describedCharSet, v);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                slot.type = SQL_VARYING;
                // For a VARYING, the subtype carries the character set, and OCTETS keeps the bytes
                // free of conversion.
                slot.subType = charsetOctets;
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
        // An empty text still gets sqllen 1 while its length prefix says 0; "abc" gets sqllen 3
        // and a five-byte area.
        slot.length = std::max<unsigned>(1, static_cast<unsigned>(slot.bytes.size()));
    }
    return slot;
}

// Writes a non-null value where its slot's area is; blob data goes into a new blob.
void fill(unsigned char* data, const Slot& slot, const Value& value, Attachment::Impl& attachment,
          isc_tr_handle* tx) {
    // Each case reads the value alternative that planSlot assigned this type to; types without a
    // case write nothing.
    switch (slot.type) {
    case SQL_BLOB:
        // The blob is written in tx now, before the statement runs, and the area holds only its
        // id.
        store(data, writeBlob(attachment, tx, slot.bytes));
        break;
    case SQL_VARYING:
        store<ISC_USHORT>(data, static_cast<ISC_USHORT>(slot.bytes.size()));
        std::memcpy(data + 2, slot.bytes.data(), slot.bytes.size());
        break;
    case sqlBoolean:
        store<unsigned char>(data, std::get<bool>(value) ? 1 : 0);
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

// Trailing values that are missing are sent as nulls; more values than parameters is an error.
InputMessage::InputMessage(Attachment::Impl& attachment, isc_tr_handle* tx, const Sqlda& described,
                           const std::vector<Value>& values)
    : sqlda_(described.count()) {
    const auto count = static_cast<unsigned>(described.count());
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
        slots.push_back(planSlot(attachment, described[static_cast<int>(i)], i, valueAt(i)));

    // sqld must be set here because Sqlda's count() reads it and the constructor leaves it 0.
    sqlda_.get()->sqld = static_cast<ISC_SHORT>(count);
    data_.resize(count);
    // An indicator of -1 marks null; a present value sets it to 0 below.
    nulls_.assign(count, -1);
    for (unsigned i = 0; i < count; ++i) {
        const Slot& slot = slots[i];
        XSQLVAR& var = sqlda_[static_cast<int>(i)];
        // Every variable is flagged nullable (low bit set) so that the database consults its
        // indicator.
        var.sqltype = static_cast<ISC_SHORT>(slot.type | 1);
        var.sqllen = static_cast<ISC_SHORT>(slot.length);
        var.sqlscale = static_cast<ISC_SHORT>(slot.scale);
        var.sqlsubtype = static_cast<ISC_SHORT>(slot.subType);
        // Each parameter gets its own zeroed buffer of at least one byte, sized before sqldata
        // points into it; the buffers are not resized afterwards, which keeps those pointers
        // valid.
        data_[i].assign(std::max<std::size_t>(areaSize(slot.type, slot.length), 1), 0);
        var.sqldata = reinterpret_cast<ISC_SCHAR*>(data_[i].data());
        var.sqlind = &nulls_[i];
        if (!slot.null) {
            nulls_[i] = 0;
            fill(data_[i].data(), slot, valueAt(i), attachment, tx);
        }
    }
}

// Copies each described variable, then lays all fields out in one buffer at 8-byte-aligned
// offsets: INTEGER, a single-byte VARCHAR(10) and DOUBLE get offsets 0, 8 and 24 and a 32-byte
// buffer.
RowReader::RowReader(const Sqlda& described) : sqlda_(described.count()) {
    const int count = described.count();
    sqlda_.get()->sqld = static_cast<ISC_SHORT>(count);
    std::vector<std::size_t> offsets(static_cast<std::size_t>(count));
    std::size_t size = 0;
    for (int i = 0; i < count; ++i) {
        sqlda_[i] = described[i];
        offsets[static_cast<std::size_t>(i)] = size;
        size = aligned(size + areaSize(typeOf(described[i]),
                                       static_cast<unsigned short>(described[i].sqllen)));
    }
    // The pointers are set only after the buffer and indicators are allocated, since allocating
    // them would move the storage.
    buffer_.assign(std::max<std::size_t>(size, 1), 0);
    nulls_.assign(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        sqlda_[i].sqldata = reinterpret_cast<ISC_SCHAR*>(buffer_.data() + offsets[at]);
        sqlda_[i].sqlind = &nulls_[at];
    }
}

std::vector<Value> RowReader::read(Attachment::Impl& attachment, isc_tr_handle* tx) const {
    std::vector<Value> row;
    const int count = sqlda_.count();
    row.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const XSQLVAR& var = sqlda_[i];
        // The indicator is consulted only for nullable fields; for NOT NULL fields it is not read.
        if ((var.sqltype & 1) && *var.sqlind != 0)
            row.emplace_back(Null{});
        else
            row.push_back(readField(attachment, tx, var));
    }
    return row;
}

Value RowReader::readField(Attachment::Impl& attachment, isc_tr_handle* tx,
                           const XSQLVAR& var) const {
    const unsigned charSet = charSetOf(var);
    const int scale = var.sqlscale;
    const int subType = var.sqlsubtype;
    const auto length = static_cast<unsigned>(static_cast<unsigned short>(var.sqllen));
    const char* data = var.sqldata;
    // OCTETS text comes back as Bytes, Unicode text unchanged, and other text through the codec.
    const auto text = [&](std::string bytes) -> Value {
        if (charSet == charsetOctets)
            return Bytes{std::move(bytes)};
        if (isUnicode(charSet))
            return bytes;
        return attachment.codec.fromDatabase(bytes);
    };
    // Mirrors describe: a scaled or subtyped integer becomes a Decimal, so 12345 with sqlscale −2
    // gives Decimal{12345, 2}.
    const auto number = [&](std::int64_t unscaled) -> Value {
        if (scale < 0 || subType != 0)
            return Decimal{unscaled, -scale};
        return unscaled;
    };
    switch (typeOf(var)) {
    case SQL_TEXT: {
        // CHAR data is the full sqllen bytes, padding included; Unicode columns are padded to
        // their widest characters, so trimFixedUnicode brings them back to the declared count.
        Value v = text(std::string(data, length));
        if (isUnicode(charSet))
            v = trimFixedUnicode(std::get<std::string>(std::move(v)),
                                 length / bytesPerCharacter(charSet));
        return v;
    }
    case SQL_VARYING:
        // Reads the two-byte length prefix, then only that many bytes.
        return text(std::string(data + 2, load<ISC_USHORT>(data)));
    case SQL_SHORT:
        return number(load<ISC_SHORT>(data));
    case SQL_LONG:
        return number(load<ISC_LONG>(data));
    case SQL_INT64:
        return number(load<ISC_INT64>(data));
    case SQL_FLOAT:
        // FLOAT is widened through its shortest decimal text, so 1.1 stays 1.1.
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
    case sqlBoolean:
        return load<unsigned char>(data) != 0;
    case SQL_BLOB: {
        // The blob is read whole at once, in tx.
        std::string bytes = readBlob(attachment, tx, load<ISC_QUAD>(data));
        if (subType == isc_blob_text)
            return text(std::move(bytes));
        return Bytes{std::move(bytes)};
    }
    default:
        return Null{}; // arrays are not read
    }
}

} // namespace zelta::firebird
