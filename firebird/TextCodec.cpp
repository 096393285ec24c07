#include "firebird/TextCodec.h"

#include "firebird/Error.h"
#include "text/Utf8.h"
#include "text/Windows1252.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zelta::firebird {

namespace {

iconv_t openIconv(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("Cannot convert text from ") + from + " to " + to +
                                 ": " + std::strerror(errno));
    return cd;
}

// Runs iconv over all of `in`, calling `onInvalid(position)` for each sequence that iconv
// refuses; it returns how many input bytes to skip and may append to `out` itself.
template <typename OnInvalid>
void convert(iconv_t cd, std::string_view in, std::string& out, OnInvalid onInvalid) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.reserve(out.size() + in.size() * 2);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1))
            continue;
        if (error == E2BIG)
            continue;
        const std::size_t skip =
            onInvalid(static_cast<std::size_t>(inPtr - in.data()), out); // EILSEQ or EINVAL
        inPtr += skip;
        inLeft -= skip;
    }
}

// Shortens long text for a message: a window around the character at `position`.
std::string excerpt(std::string_view text, std::size_t position, std::size_t length) {
    constexpr std::size_t context = 30;
    if (text.size() <= 2 * context + length)
        return std::string(text);
    std::size_t begin = position > context ? position - context : 0;
    std::size_t end = std::min(text.size(), position + length + context);
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
        --begin;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return (begin > 0 ? "…" : "") + std::string(text.substr(begin, end - begin)) +
           (end < text.size() ? "…" : "");
}

} // namespace

TextCodec::TextCodec() : toDatabase_(openIconv("CP1252", "UTF-8")) {}

TextCodec::~TextCodec() {
    iconv_close(toDatabase_);
}

std::string TextCodec::toDatabase(std::string_view utf8) {
    std::string out;
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return std::string(utf8);
    convert(toDatabase_, utf8, out, [&](std::size_t at, std::string& result) -> std::size_t {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = text::utf8SequenceLength(utf8, at);
        if (length == 0)
            throw TextEncodingError("Text \"" + excerpt(utf8, at, 1) +
                                    "\" cannot be stored: it is not valid UTF-8.");
        // U+0081 and its four siblings stand for the bytes Windows-1252 leaves undefined.
        if (length == 2 && lead == 0xC2 &&
            text::isUndefinedInWindows1252(static_cast<unsigned char>(utf8[at + 1]))) {
            result.push_back(utf8[at + 1]);
            return 2;
        }
        throw TextEncodingError("Text \"" + excerpt(utf8, at, length) +
                                "\" cannot be stored: the database's character set "
                                "(Windows-1252) has no \"" +
                                std::string(utf8.substr(at, length)) + "\".");
    });
    return out;
}

std::string TextCodec::fromDatabase(std::string_view cp1252) {
    return text::windows1252ToUtf8(cp1252);
}

} // namespace zelta::firebird
