#pragma once

#include <exception>
#include <string>

namespace zelta::app {

class Desktop;

inline constexpr char startupFailureTitle[] = "Application Error";

// The text of the "Application Error" box for a failure that aborts start-up: the step that
// failed, the failure's message and, for the usual causes, what the operator can do about it.
std::string startupFailureText(const char* step, const std::exception& failure);

// Shows that box; returns when it is closed.
void showStartupFailure(Desktop& desktop, const char* step, const std::exception& failure);

} // namespace zelta::app
