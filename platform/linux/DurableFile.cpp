#include "platform/DurableFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zelta::platform {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file, int error) {
    throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(error));
}

} // namespace

DurableFile::DurableFile(const std::filesystem::path& file, bool truncate) : file_(file) {
    // The lock goes with the file's inode, which a replace() puts another in the name's place:
    // a descriptor whose inode no longer carries the name is opened again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
        // A file another account left (root's, say) may still be read and locked, and then
        // replaced whole by one of this account's.
        if (fd < 0 && errno == EACCES) {
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                errno = EACCES; // what the account lacks, not that the file is missing
        }
        if (fd < 0)
            fail("Cannot open", file, errno);
        handle_ = fd;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close();
            if (error == EWOULDBLOCK)
                throw std::runtime_error(file.string() +
                                         " is in use by another ZeltaMobileServer running from "
                                         "the same folder");
            fail("Cannot lock", file, error);
        }
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            close();
            fail("Cannot read the state of", file, error);
        }
        if (::stat(file.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev) {
            if ((opened.st_mode & 07777 & ~0640) != 0)
                ::fchmod(fd, opened.st_mode & 0640);
            if (truncate && ::ftruncate(fd, 0) != 0) {
                const int error = errno;
                close();
                fail("Cannot empty", file, error);
            }
            size_ = truncate ? 0 : static_cast<std::uint64_t>(opened.st_size);
            return;
        }
        close();
    }
    throw std::runtime_error(file.string() + " keeps being replaced by another process");
}

DurableFile::~DurableFile() {
    close();
}

void DurableFile::close() noexcept {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
}

void DurableFile::append(std::string_view bytes) {
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("Cannot write", file_, n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
    }
}

void DurableFile::sync() {
    if (::fdatasync(static_cast<int>(handle_)) != 0)
        fail("Cannot write to the disk", file_, errno);
}

void DurableFile::truncate(std::uint64_t size) {
    if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0)
        fail("Cannot shorten", file_, errno);
    size_ = size;
}

void DurableFile::replaceBy(DurableFile& next) {
    // Renamed while this file is still open and locked: the lock passes to the new file, which
    // `next` holds, without a moment in which another process could take it.
    if (::rename(next.file_.c_str(), file_.c_str()) != 0) {
        const int error = errno;
        throw std::runtime_error("Cannot replace " + file_.string() + " by " + next.file_.string() +
                                 ": " + std::strerror(error));
    }
    close();
    handle_ = std::exchange(next.handle_, -1);
    size_ = next.size_;
    // The new name is on the disk only once its folder is.
    const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        fail("Cannot open the folder", folder, errno);
    const int synced = ::fsync(dir);
    const int error = errno;
    ::close(dir);
    if (synced != 0)
        fail("Cannot write to the disk the folder", folder, error);
}

} // namespace zelta::platform
