#pragma once

#include <exception>

namespace zelta::app {

// The "Application Error" box for a failure that aborts start-up: names the kind of failure
// and the step it happened in, and ends with its message. Returns when the box is closed.
void showStartupFailure(const char* step, const std::exception& failure);

} // namespace zelta::app
