#include "platform/Memory.h"

#include <malloc.h>

namespace zelta::platform {

void returnFreedMemory() noexcept {
    ::malloc_trim(0);
}

} // namespace zelta::platform
