/*
 * Splits the text into UTF-8 sequences with text::utf8SequenceLength and appends them in reverse
 * order, so the bytes inside each sequence keep their order; an empty text gives an empty result.
 */
#include "session/CodePoints.h"

#include "text/Utf8.h"

#include <stdexcept>
#include <vector>

namespace zelta::session {

std::string reverseCodePoints(std::string_view utf8) {
    std::vector<std::string_view> codePoints;
    for (std::size_t pos = 0; pos < utf8.size();) {
        auto length = text::utf8SequenceLength(utf8, pos);
        // The first invalid sequence throws, with its offset in the message, for example "byte 4";
        // nothing is returned.
        if (length == 0)
            throw std::invalid_argument("The text is not valid UTF-8 (byte " + std::to_string(pos) +
                                        ")");
        codePoints.push_back(utf8.substr(pos, length));
        pos += length;
    }
    std::string reversed;
    reversed.reserve(utf8.size());
    for (auto it = codePoints.rbegin(); it != codePoints.rend(); ++it)
        reversed += *it;
    return reversed;
}

} // namespace zelta::session
