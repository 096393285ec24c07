#pragma once
// A shared library loaded at run time (a .so on Linux, a DLL on Windows), so that a program
// whose library is missing starts and says which file it needs instead of failing to load.

#include <stdexcept>
#include <string>

namespace zelta::platform {

class SharedLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SharedLibrary {
public:
    // Loads `file` by the system's search rules. Throws SharedLibraryError naming the file and
    // the system's reason.
    explicit SharedLibrary(std::string file);
    // Unloads the library: whatever came from it must be gone by then.
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the exported function `name`. Throws SharedLibraryError when the library
    // has none.
    template <typename Function> Function* function(const char* name) const {
        return reinterpret_cast<Function*>(address(name));
    }

    const std::string& file() const { return file_; }

private:
    void (*address(const char* name) const)();

    std::string file_;
    void* handle_;
};

// The file name of Firebird's client library: libfbclient.so.2, fbclient.dll.
const char* firebirdClientLibraryName();

} // namespace zelta::platform
