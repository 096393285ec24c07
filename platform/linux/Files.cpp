#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelta::platform {

void restrictToOwnerAndGroup(const std::filesystem::path& file) noexcept {
    // Made with the narrow mode from the start: changing it after the file exists would leave a
    // moment in which anybody could open it and keep reading.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~0640) != 0)
        ::fchmod(fd, st.st_mode & 0640);
    ::close(fd);
}

} // namespace zelta::platform
