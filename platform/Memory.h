#pragma once
// Handing memory the program freed back to the system.

namespace zelta::platform {

// Returns the free memory the C library's heap keeps to the system, as far as it can.
void returnFreedMemory() noexcept;

// Makes every large block (128 KiB and more) come from the system and go back to it when
// freed, for the whole process. Called once at start, before the threads.
void returnLargeBlocksAtOnce() noexcept;

} // namespace zelta::platform
