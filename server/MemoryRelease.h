#pragma once
// Hands memory that sessions freed back to the system once the last terminal has left, and
// after a session let go of a request line of megabytes.

namespace zelta::server {

// The C library keeps what a thousand sessions freed in its per-thread arenas, for the next
// sessions; with no session left that is tens of MiB held for nobody. Trimming then costs a
// few milliseconds and meets no session; trimming after every session stalled the next ones
// on the arenas' locks.
void returnFreedMemory() noexcept;

} // namespace zelta::server
