#pragma once
// The journal of kept replies: the file that keeps the idempotency store's claims and replies
// across a restart of the program. Records are appended and each is on the disk before
// append() returns; the file is rewritten whole (a new file put in its place in one step) to
// drop what expired.
//
// The file: 8 bytes "ZMSKR1\r\n", then records, each its payload's length (4 bytes), the
// payload's CRC-32 (4 bytes, both little-endian) and the payload: the record's type (1 byte),
// its `until` (8 bytes), then its texts, each its length (4 bytes) and its bytes. A record cut
// short by a crash, or one whose check fails, ends what is read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelta::platform {
class DurableFile;
}

namespace zelta::server {

struct JournalRecord {
    enum class Type : std::uint8_t {
        Claim = 1,    // a call with this key is about to run: key, address, fingerprint
        Reply = 2,    // it ran and replied: key, reply
        Ran = 3,      // it ran, its reply past what may be kept: key
        Released = 4, // it gave up without running (refused arguments): key
    };
    Type type = Type::Claim;
    std::string key;
    // Kept until then: milliseconds since 1970 on the system's clock.
    std::int64_t until = 0;
    std::string address;
    std::string fingerprint;
    std::string reply;
};

class ReplyJournal {
public:
    struct ReadResult {
        std::size_t records = 0;
        std::uint64_t droppedBytes = 0; // past the last good record
        std::string problem;            // why they were dropped; empty when none were
    };
    // Reads `file`'s records, in order, into `each`; a missing file holds none. What follows a
    // record that is cut short or fails its check is dropped. Throws std::runtime_error when
    // the file exists but cannot be read.
    static ReadResult read(const std::filesystem::path& file,
                           const std::function<void(JournalRecord&&)>& each);
    // `record` as it is written: its length, its check and its payload.
    static std::string frame(const JournalRecord& record);

    // Opens `file`, held exclusively while this lives (a second program beside it fails here).
    // Read it, then rewrite() it before appending: the file opened may be another account's.
    explicit ReplyJournal(std::filesystem::path file);
    ~ReplyJournal();
    ReplyJournal(const ReplyJournal&) = delete;
    ReplyJournal& operator=(const ReplyJournal&) = delete;

    // Puts a file of the records `framed` (frame()s one after another) in the journal's
    // place; appends go to it from then on.
    void rewrite(std::string_view framed);
    // Appends a record, on the disk when it returns. A failed write is cut off again; when
    // that fails too, the journal is no longer intact() and must be rewritten.
    void append(const JournalRecord& record);

    std::uint64_t size() const;
    bool intact() const { return intact_; }
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::unique_ptr<platform::DurableFile> out_;
    bool intact_ = false; // until the first rewrite(): the file opened may not be writable
};

} // namespace zelta::server
