/*
 * Reads the version strings built into an executable and picks out its "FileVersion", giving the
 * "Value Not Available" text when that key is absent.
 */
#include "app/VersionInfo.h"

#include "platform/Executable.h"
#include "platform/VersionStrings.h"

namespace zelta::app {

std::map<std::string, std::string> readVersionStrings(const std::filesystem::path& executable) {
    return platform::readVersionStrings(executable);
}

std::string fileVersion(const std::filesystem::path& executable) {
    auto strings = readVersionStrings(executable);
    auto found = strings.find("FileVersion");
    return found == strings.end() ? versionNotAvailable : found->second;
}

std::string ownFileVersion() {
    // Only a std::filesystem::filesystem_error becomes the fallback text; any other exception
    // propagates to the caller.
    try {
        return fileVersion(platform::executablePath());
    } catch (const std::filesystem::filesystem_error&) {
        return versionNotAvailable;
    }
}

} // namespace zelta::app
