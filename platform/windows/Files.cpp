#include "platform/Files.h"

namespace zelta::platform {

void restrictToOwnerAndGroup(const std::filesystem::path&) noexcept {
    // Files take the access rules of their folder; the installer sets those.
}

} // namespace zelta::platform
