/*
 * Writes and reads the journal file. frame() lays out a record as its payload's length, the
 * payload's CRC-32 and the payload. read() walks those frames after the magic header and hands
 * each record that passes its check and parses to the callback. It stops at the first short or
 * damaged record and reports how many bytes follow the last good one. The object writes through a
 * DurableFile: rewrite() builds a new file of header and frames and puts it in place, after which
 * append() adds one synced frame at a time.
 */
#include "server/ReplyJournal.h"

#include "platform/DurableFile.h"

#include <boost/crc.hpp>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace zelta::server {

namespace {

// Compared whole with the file's first bytes; rewrite() writes it before any record.
constexpr std::string_view magic{"ZMSKR1\r\n"};
// Past this a length is damage, not a record: replies are kept up to tens of MiB.
constexpr std::uint32_t maxPayload = std::uint32_t{512} * 1024 * 1024;

// Little-endian, lowest byte first, as get() reads it back: 0x01020304 is written as the bytes 04
// 03 02 01.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// No terminator: PayloadReader::text() reads the 4-byte length, then exactly that many bytes.
void putText(std::string& out, std::string_view text) {
    put32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// The caller must hand over at least `count` bytes; they are read as a little-endian number.
std::uint64_t get(std::string_view bytes, int count) {
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)])}
             << (8 * i);
    return v;
}

std::uint32_t crc(std::string_view bytes) {
    boost::crc_32_type sum;
    sum.process_bytes(bytes.data(), bytes.size());
    return sum.checksum();
}

// Reads a payload's fields; false when they do not add up (damage that passed the check).
class PayloadReader {
public:
    explicit PayloadReader(std::string_view payload) : rest_(payload) {}
    // Fails without consuming anything when fewer than n bytes remain, so a text length pointing
    // past the payload is caught, not read.
    bool take(std::size_t n, std::string_view& out) {
        if (rest_.size() < n)
            return false;
        out = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return true;
    }
    bool text(std::string& out) {
        std::string_view length, bytes;
        if (!take(4, length) || !take(static_cast<std::size_t>(get(length, 4)), bytes))
            return false;
        out = bytes;
        return true;
    }
    bool done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// Type, until and key come first for every type; the rest depends on the type, and done() refuses
// leftover bytes. A type byte outside 1 to 4 matches no case and returns false.
bool parse(std::string_view payload, JournalRecord& record) {
    PayloadReader in(payload);
    std::string_view type, until;
    if (!in.take(1, type) || !in.take(8, until) || !in.text(record.key))
        return false;
    record.type = static_cast<JournalRecord::Type>(static_cast<unsigned char>(type[0]));
    record.until = static_cast<std::int64_t>(get(until, 8));
    switch (record.type) {
    case JournalRecord::Type::Claim:
        return in.text(record.address) && in.text(record.fingerprint) && in.done();
    case JournalRecord::Type::Reply:
        return in.text(record.reply) && in.done();
    case JournalRecord::Type::Ran:
    case JournalRecord::Type::Released:
        return in.done();
    }
    return false;
}

} // namespace

// Claim adds address and fingerprint, Reply adds the reply, and Ran and Released carry only type,
// until and key. A 20-byte payload is framed as 28 bytes.
std::string ReplyJournal::frame(const JournalRecord& record) {
    std::string payload;
    payload += static_cast<char>(record.type);
    put64(payload, static_cast<std::uint64_t>(record.until));
    putText(payload, record.key);
    if (record.type == JournalRecord::Type::Claim) {
        putText(payload, record.address);
        putText(payload, record.fingerprint);
    } else if (record.type == JournalRecord::Type::Reply) {
        putText(payload, record.reply);
    }
    std::string out;
    out.reserve(8 + payload.size());
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, crc(payload));
    out += payload;
    return out;
}

ReplyJournal::ReadResult ReplyJournal::read(const std::filesystem::path& file,
                                            const std::function<void(JournalRecord&&)>& each) {
    ReadResult result;
    std::error_code ec;
    // An error while checking goes on to opening the file, and a failed open throws.
    if (!std::filesystem::exists(file, ec) && !ec)
        return result;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + file.string() + ": " +
                                 std::generic_category().message(errno));
    const std::uint64_t total = std::filesystem::file_size(file, ec);
    std::uint64_t good = 0;
    // Records already given to `each` stay given; droppedBytes is everything after the last whole
    // record, counting the header as good once it matched.
    const auto stop = [&](std::string problem) {
        result.problem = std::move(problem);
        result.droppedBytes = total > good ? total - good : 0;
        return result;
    };
    // An empty file is no journal yet and no problem either.
    if (total == 0)
        return result;
    std::string head(magic.size(), '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != magic)
        return stop("it is not a journal of kept replies (its first bytes are not those of one)");
    good = magic.size();
    std::string frameHead(8, '\0'), payload;
    for (;;) {
        in.read(frameHead.data(), 8);
        // No bytes at all after a record is a clean end; a partial 8-byte head is a cut-short
        // record.
        if (in.gcount() == 0)
            return result;
        if (in.gcount() < 8)
            return stop("its last record is cut short");
        const auto length = static_cast<std::uint32_t>(get(frameHead, 4));
        const auto sum = static_cast<std::uint32_t>(get(std::string_view(frameHead).substr(4), 4));
        // A length over maxPayload is damage even where the file is long enough; one within it
        // that runs past the end is a cut-off last record. With good 100, length 50 and total 140,
        // 158 > 140 gives "cut short".
        if (length > maxPayload || good + 8 + length > total)
            return stop(good + 8 + length > total && length <= maxPayload
                            ? "its last record is cut short"
                            : "a record's length is damaged");
        payload.resize(length);
        if (!in.read(payload.data(), static_cast<std::streamsize>(length)))
            return stop("its last record is cut short");
        JournalRecord record;
        // The CRC is checked before the payload is parsed, so parse() only sees bytes that match
        // their sum.
        if (crc(payload) != sum || !parse(payload, record))
            return stop("a record fails its check (damaged)");
        // good advances only past a record that passed, so droppedBytes counts from that record's
        // end.
        good += 8 + length;
        ++result.records;
        each(std::move(record));
    }
}

// intact_ starts false, so append() throws until rewrite() has run once.
ReplyJournal::ReplyJournal(std::filesystem::path file)
    : file_(std::move(file)), out_(std::make_unique<platform::DurableFile>(file_, false)) {}

ReplyJournal::~ReplyJournal() = default;

std::uint64_t ReplyJournal::size() const {
    return out_->size();
}

// intact_ is false while the swap runs: if any step throws, append() keeps refusing until a
// rewrite() succeeds. The new file is synced before replaceBy() puts it in the journal's place.
void ReplyJournal::rewrite(std::string_view framed) {
    intact_ = false;
    std::filesystem::path temporary = file_;
    temporary += ".new";
    auto next = std::make_unique<platform::DurableFile>(temporary, true);
    next->append(magic);
    next->append(framed);
    next->sync();
    out_->replaceBy(*next);
    intact_ = true;
}

void ReplyJournal::append(const JournalRecord& record) {
    if (!intact_)
        throw std::runtime_error(file_.string() + " must be rewritten first");
    // The size before the write lets a failed append or sync be cut back to the last whole record;
    // the original exception is rethrown either way.
    const std::uint64_t before = out_->size();
    try {
        out_->append(frame(record));
        out_->sync();
    } catch (...) {
        try {
            out_->truncate(before);
            out_->sync();
        } catch (...) {
            // Only a failed cut-back leaves the file with a partial record, and appending after it
            // would hide the records that follow.
            intact_ = false;
        }
        throw;
    }
}

} // namespace zelta::server
