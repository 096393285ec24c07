#include "platform/Memory.h"

#include <malloc.h>

namespace zelta::platform {

void returnFreedMemory() noexcept {
    ::_heapmin();
}

void returnLargeBlocksAtOnce() noexcept {
    // The system's heap serves large blocks from the system and returns them when freed.
}

} // namespace zelta::platform
