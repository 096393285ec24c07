/*
 * Converts between UTF-16 and UTF-8 through the Windows API in two passes: one call with no buffer
 * measures the result, a second fills a string of exactly that size.
 */
#pragma once
// Windows speaks UTF-16; the program speaks UTF-8.

#include <windows.h>

#include <string>
#include <string_view>

namespace zelta::platform {

inline std::string utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    // Lengths are passed explicitly, so no terminator is counted or written; a failed measurement
    // returns 0 and leaves the result empty.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

inline std::wstring wide(std::string_view text) {
    if (text.empty())
        return {};
    // Same two passes as utf8, here measured in UTF-16 code units.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

} // namespace zelta::platform
