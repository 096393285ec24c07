#include "server/MemoryRelease.h"

#include <malloc.h>

namespace zelta::server {

void returnFreedMemory() noexcept {
    ::malloc_trim(0);
}

} // namespace zelta::server
