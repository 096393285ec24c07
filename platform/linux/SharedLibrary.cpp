/*
 * Loads a shared library with dlopen, resolving all its symbols at once and keeping them out of
 * the global scope, and looks up functions in it; every failure throws SharedLibraryError with
 * dlerror's text.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace zelta::platform {

namespace {

std::string lastError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

} // namespace

SharedLibrary::SharedLibrary(std::string file) : file_(std::move(file)) {
    handle_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw SharedLibraryError("Cannot load " + file_ + " (" + lastError() +
                                 "): is it installed?");
}

SharedLibrary::~SharedLibrary() {
    dlclose(handle_);
}

void (*SharedLibrary::address(const char* name) const)() {
    // Clears any earlier error first, so that lastError() reports this lookup's failure.
    dlerror();
    void* found = dlsym(handle_, name);
    if (!found)
        throw SharedLibraryError(file_ + " has no function " + name + " (" + lastError() +
                                 "): is it the right version?");
    return reinterpret_cast<void (*)()>(found);
}

const char* firebirdClientLibraryName() {
    return "libfbclient.so.2";
}

} // namespace zelta::platform
