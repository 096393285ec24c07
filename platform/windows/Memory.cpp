#include "platform/Memory.h"

#include <malloc.h>

namespace zelta::platform {

void returnFreedMemory() noexcept {
    ::_heapmin();
}

} // namespace zelta::platform
