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

SharedLibrary::SharedLibrary(std::string file) : file_(std::move(file)) {
    // No message box from the system when the file is missing: the caller reports it.
    const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The system's search: the program's folder, the system's folders, the PATH.
    handle_ = LoadLibraryW(wide(file_).c_str());
    std::string reason = handle_ ? std::string() : lastError();
    std::string looked = "beside the program (" + programFolder().string() + "), on the PATH";
    // Firebird's client where the Firebird installation keeps it, with the DLLs beside it.
    const bool firebirdClient = file_ == firebirdClientLibraryName();
    std::filesystem::path installation;
    if (!handle_ && firebirdClient) {
        installation = firebirdInstallation();
        if (!installation.empty()) {
            handle_ = LoadLibraryExW((installation / file_).wstring().c_str(), nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH);
            if (!handle_)
                reason = lastError();
        }
        looked += " and in the Firebird installation (" +
                  (installation.empty() ? std::string("none registered") : installation.string()) +
                  ")";
    }
    SetErrorMode(before);
    if (!handle_)
        throw SharedLibraryError(
            "Cannot load " + file_ + " (" + reason + "); looked " + looked + ". " +
            (firebirdClient ? "Install Firebird 3.0 (64-bit) or its client components, or put "
                              "its fbclient.dll beside the program."
                            : "Is it installed, beside the program or on the PATH?"));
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
