#pragma once
// The embedded engine at the end of a test process.

namespace zelta::test {

// Shuts the engine down (its threads and plugins) once the process has closed every attachment
// and before it exits. A process that exits with the engine still running leaves its threads to
// the C library's exit handlers, where the engine can wait forever on a thread of its own.
void shutDownEngine();

} // namespace zelta::test
