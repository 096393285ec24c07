#pragma once
// The window's texts: UTF-8 in the logic, UTF-16 for the system's controls.

#include "platform/windows/WideText.h"

#include <windows.h>

#include <string>

namespace zelta::app {

using platform::utf8;
using platform::wide;

inline std::string windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return utf8(text);
}

} // namespace zelta::app
