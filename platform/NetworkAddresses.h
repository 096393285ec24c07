#pragma once
// The machine's own network addresses.

#include <string>

namespace zelta::platform {

// The first IPv4 address, in the system's order, of an interface that is up and running and
// is not a loopback; empty when there is none.
std::string firstIPv4Address();

} // namespace zelta::platform
