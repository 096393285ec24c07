/*
 * Forwards to the platform layer's release of freed memory, adding nothing.
 */
#include "server/MemoryRelease.h"

#include "platform/Memory.h"

namespace zelta::server {

void returnFreedMemory() noexcept {
    platform::returnFreedMemory();
}

} // namespace zelta::server
