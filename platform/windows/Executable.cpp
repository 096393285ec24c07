/*
 * Answers about the running process through the Win32 API: the path of its executable, its id, its
 * thread count and the system's name.
 */
#include "platform/Executable.h"

#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <system_error>

namespace zelta::platform {

std::filesystem::path executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw std::filesystem::filesystem_error(
                "Cannot find the program's own executable",
                std::error_code(static_cast<int>(GetLastError()), std::system_category()));
        // A length equal to the buffer's size means the path was cut short; doubling from MAX_PATH
        // gives 520, then 1040 and so on until it fits.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2); // cut short: a long path
    }
}

long processId() {
    return static_cast<long>(GetCurrentProcessId());
}

std::size_t threadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Cannot list the process's threads");
    const DWORD self = GetCurrentProcessId();
    std::size_t n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // The snapshot lists every thread on the system, so only those owned by this process are
    // counted.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self)
            ++n;
    CloseHandle(snapshot);
    return n;
}

std::string systemName() {
    return "Windows";
}

} // namespace zelta::platform
