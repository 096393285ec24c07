#include "platform/SharedLibrary.h"

#include "platform/windows/WideText.h"

#include <windows.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace zelta::platform {

namespace {

std::string lastError() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

std::filesystem::path programFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

// The folder of the Firebird server or client that Firebird's installer registered (the
// suite's own installation); empty when there is none.
std::filesystem::path firebirdInstallation() {
    wchar_t folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                     L"DefaultInstance", RRF_RT_REG_SZ, nullptr, folder, &size) != ERROR_SUCCESS)
        return {};
    return std::filesystem::path(folder);
}

} // namespace

namespace {

constexpr const char* bitness = sizeof(void*) == 8 ? "64-bit" : "32-bit";

// One attempt at a file: the library, or why it failed. A library built for the other kind
// of program (32- or 64-bit) is told apart, since that is the usual mix-up on a restaurant's PC.
struct Attempt {
    HMODULE handle = nullptr;
    std::string reason;
};

Attempt load(const std::wstring& file, DWORD flags) {
    Attempt a;
    a.handle = flags ? LoadLibraryExW(file.c_str(), nullptr, flags) : LoadLibraryW(file.c_str());
    if (!a.handle) {
        const DWORD error = GetLastError();
        a.reason = error == ERROR_BAD_EXE_FORMAT
                       ? std::string("it is not a ") + bitness + " library"
                       : lastError();
    }
    return a;
}

} // namespace

SharedLibrary::SharedLibrary(std::string file) : file_(std::move(file)) {
    // No message box from the system when the file is missing: the caller reports it.
    const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The system's search: the program's folder, the system's folders, the PATH.
    Attempt attempt = load(wide(file_), 0);
    std::string reasons = file_ + ": " + attempt.reason;
    std::string looked = "beside the program (" + programFolder().string() +
                         "), in the system folder and on the PATH";
    const bool firebirdClient = file_ == firebirdClientLibraryName();
    if (!attempt.handle && firebirdClient) {
        // Firebird 2.5's installer may copy its client into the system folder under its old
        // name as well.
        attempt = load(L"gds32.dll", 0);
        reasons += "; gds32.dll: " + attempt.reason;
        looked += " (also as gds32.dll)";
    }
    if (!attempt.handle && firebirdClient) {
        // Where the Firebird installation keeps it, with the DLLs beside it. The registry
        // view is the program's own: a 32-bit program sees the 32-bit installation's key.
        const std::filesystem::path installation = firebirdInstallation();
        if (!installation.empty()) {
            attempt = load((installation / file_).wstring(), LOAD_WITH_ALTERED_SEARCH_PATH);
            reasons += "; " + (installation / file_).string() + ": " + attempt.reason;
        }
        looked += " and in the Firebird installation (" +
                  (installation.empty() ? std::string("none registered") : installation.string()) +
                  ")";
    }
    SetErrorMode(before);
    handle_ = attempt.handle;
    if (!handle_)
        throw SharedLibraryError(
            "Cannot load " + file_ + " (" + reasons + "); looked " + looked + ". " +
            (firebirdClient
                 ? std::string("This is the ") + bitness + " program: it needs the " + bitness +
                       " client of Firebird 2.5 or later (fbclient.dll), from the Firebird "
                       "installer's client components, beside the program or installed."
                 : std::string("Is it installed, beside the program or on the PATH?")));
}

SharedLibrary::~SharedLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

void (*SharedLibrary::address(const char* name) const)() {
    FARPROC found = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (!found)
        throw SharedLibraryError(file_ + " has no function " + name + " (" + lastError() +
                                 "): is it the right version?");
    return reinterpret_cast<void (*)()>(found);
}

const char* firebirdClientLibraryName() {
    return "fbclient.dll";
}

} // namespace zelta::platform
