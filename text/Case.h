#pragma once
// Names compared without regard to letter case: remote names, argument and provider names,
// field and parameter names, settings keys. Only ASCII letters fold, whatever the process's
// locale: these names are ASCII, and a byte of UTF-8 text must never change.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelta::text {

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Orders as the lower-case forms would.
bool lessIgnoringCase(std::string_view a, std::string_view b);

// For unordered containers keyed without regard to case.
struct CaseInsensitiveHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
};
struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return equalsIgnoringCase(a, b);
    }
};

} // namespace zelta::text
