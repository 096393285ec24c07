#include "platform/Memory.h"

#include <malloc.h>

namespace zelta::platform {

void returnFreedMemory() noexcept {
    ::malloc_trim(0);
}

void returnLargeBlocksAtOnce() noexcept {
    // glibc starts by mapping blocks of 128 KiB and more on their own, but raises that
    // threshold to the largest such block freed (up to 32 MiB): after one terminal's 30 MiB
    // request, blocks of that size come from a thread's heap, whose free end malloc_trim does
    // not give back, so the program kept tens of MiB per thread after the request was gone.
    // A fixed threshold keeps the first behaviour.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

} // namespace zelta::platform
