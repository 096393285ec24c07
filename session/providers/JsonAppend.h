#pragma once
// Writing JSON text straight into a string (data packets are built this way, without an
// intermediate document), and the base64 form in which binary values travel.

#include <string>
#include <string_view>

namespace zelta::session::providers {

// Appends `text` (UTF-8) as a JSON string: quotes, backslashes and control characters
// escaped, everything else, non-ASCII included, as it stands.
void appendJsonString(std::string& out, std::string_view text);

// Appends single-byte Windows-1252 text as a JSON string (converted to UTF-8).
void appendJsonStringFromCp1252(std::string& out, std::string_view bytes);

// Appends the shortest text that reads back as the same double; null for NaN and infinities,
// which JSON cannot hold.
void appendJsonDouble(std::string& out, double value);

void appendBase64(std::string& out, std::string_view bytes);
// Throws std::invalid_argument on text that is not base64.
std::string decodeBase64(std::string_view text);

} // namespace zelta::session::providers
