/*
 * On Windows no engine lock folder is ever reported as unusable.
 */
#include "platform/EngineLockFolder.h"

namespace zelta::platform {

std::optional<std::filesystem::path> unusableEngineLockFolder(const std::string&) {
    return std::nullopt;
}

} // namespace zelta::platform
