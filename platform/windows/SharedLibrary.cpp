#include "platform/SharedLibrary.h"

#include "platform/windows/WideText.h"

#include <windows.h>

#include <system_error>

namespace zelta::platform {

namespace {

std::string lastError() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

} // namespace

SharedLibrary::SharedLibrary(std::string file) : file_(std::move(file)) {
    // No message box from the system when the file is missing: the caller reports it.
    const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    handle_ = LoadLibraryW(wide(file_).c_str());
    const std::string reason = handle_ ? std::string() : lastError();
    SetErrorMode(before);
    if (!handle_)
        throw SharedLibraryError("Cannot load " + file_ + " (" + reason +
                                 "): is it installed, beside the program or on the PATH?");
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
