#pragma once
// A file the program writes records to and must find again after a crash or a power cut: each
// write is on the disk when sync() returns, and the file is replaced whole in one step.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zelta::platform {

class DurableFile {
public:
    // Opens `file` for appending, creating it when missing, readable and writable by its owner
    // and readable by its group (0640, less if the umask says so; on Windows the folder's rules).
    // With `truncate` it starts empty. The file is held exclusively: another process that opens
    // it this way meanwhile fails. A file this account may read but not write is opened for
    // reading and holding only (append() then fails): it can still be replaced whole. Throws
    // std::runtime_error naming the file and the reason.
    DurableFile(const std::filesystem::path& file, bool truncate);
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Writes all of `bytes` at the end, or throws.
    void append(std::string_view bytes);
    // Returns once what was written is on the disk (the data, not every time stamp).
    void sync();
    // Cuts the file back to `size` bytes (a write that failed halfway), or throws.
    void truncate(std::uint64_t size);
    std::uint64_t size() const { return size_; }

    // Puts `next`'s file in the place of this one in one step, on the disk when it returns: a
    // crash leaves either the old or the new file under this one's name. This object then
    // writes to it (`next` is left closed). Throws std::runtime_error naming both; this object
    // may then be closed (Windows closes the old file first: it cannot replace an open file),
    // and writes fail until a replace succeeds.
    void replaceBy(DurableFile& next);

private:
    void close() noexcept;

    std::filesystem::path file_;
    std::intptr_t handle_ = -1; // a descriptor on Linux, a HANDLE on Windows
    std::uint64_t size_ = 0;
};

} // namespace zelta::platform
