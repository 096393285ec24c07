#pragma once
// Handing memory the program freed back to the system.

namespace zelta::platform {

// Returns the free memory the C library's heap keeps to the system, as far as it can.
void returnFreedMemory() noexcept;

} // namespace zelta::platform
