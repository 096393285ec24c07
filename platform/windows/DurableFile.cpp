/*
 * Keeps one file open for appending on Windows with other writers shut out: the sharing mode
 * refuses a second opening for writing, size_ tracks the file's length, and each append writes
 * from there. replaceBy() puts another open DurableFile's file in this one's place and takes over
 * its handle and size.
 */
#include "platform/DurableFile.h"

#include "platform/windows/WideText.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace zelta::platform {

namespace {

// GetLastError is read before building the message, whose calls could change it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file) {
    const DWORD error = GetLastError();
    throw std::runtime_error(what + " " + utf8(file.wstring()) + ": " +
                             std::system_category().message(static_cast<int>(error)));
}

HANDLE handleOf(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

DurableFile::DurableFile(const std::filesystem::path& file, bool truncate) : file_(file) {
    // No sharing of writes: a second program opening the file fails. Sharing deletion lets
    // replace() put a new file in its place while this one is open.
    const HANDLE h =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            throw std::runtime_error(utf8(file.wstring()) +
                                     " is in use by another ZeltaMobileServer running from the "
                                     "same folder");
        fail("Cannot open", file);
    }
    // Stored before the size is read, so that close() in the catch releases the handle when
    // reading the size or emptying the file fails.
    handle_ = reinterpret_cast<std::intptr_t>(h);
    try {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(h, &size))
            fail("Cannot read the size of", file);
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        if (truncate)
            this->truncate(0);
    } catch (...) {
        close();
        throw;
    }
}

DurableFile::~DurableFile() {
    close();
}

void DurableFile::close() noexcept {
    if (handle_ != -1)
        CloseHandle(handleOf(handle_));
    handle_ = -1;
}

void DurableFile::append(std::string_view bytes) {
    LARGE_INTEGER end{};
    // Writes start at size_, the end as this object knows it, wherever the file pointer stands.
    end.QuadPart = static_cast<LONGLONG>(size_);
    if (!SetFilePointerEx(handleOf(handle_), end, nullptr, FILE_BEGIN))
        fail("Cannot write", file_);
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so larger views go in chunks of at most 1 GiB; a write of
        // nothing counts as failure, so the loop cannot spin.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handleOf(handle_), bytes.data(), chunk, &written, nullptr) || written == 0)
            fail("Cannot write", file_);
        bytes.remove_prefix(written);
        size_ += written;
    }
}

void DurableFile::sync() {
    if (!FlushFileBuffers(handleOf(handle_)))
        fail("Cannot write to the disk", file_);
}

void DurableFile::truncate(std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(handleOf(handle_), at, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handleOf(handle_)))
        fail("Cannot shorten", file_);
    size_ = size;
}

void DurableFile::replaceBy(DurableFile& next) {
    // Windows replaces no file that is open, ours included: closed first. (`next`, open with
    // deletion shared, may be renamed.)
    close();
    // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk; between close() and the
    // move no handle is held on this name, and when the move fails this object stays closed.
    if (!MoveFileExW(next.file_.c_str(), file_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("Cannot replace " + utf8(file_.wstring()) + " by", next.file_);
    handle_ = std::exchange(next.handle_, -1);
    size_ = next.size_;
}

} // namespace zelta::platform
