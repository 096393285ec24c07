#pragma once

#include <exception>
#include <string>

namespace zelta::app {

class Desktop;

inline constexpr char startupFailureTitle[] = "Application Error";

// The text of the "Application Error" box for a failure that aborts start-up: names the kind
// of failure and the step it happened in, and ends with its message.
std::string startupFailureText(const char* step, const std::exception& failure);

// Shows that box; returns when it is closed.
void showStartupFailure(Desktop& desktop, const char* step, const std::exception& failure);

} // namespace zelta::app
