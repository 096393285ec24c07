/*
 * Answers the dspMethodsDataRequest keys and formats the local date and time for GetDateTime. The
 * separators come from the user's date and time formats. machineSeparators() reads them once per
 * process and caches them, so a format changed later is not seen until the program starts again.
 */
#include "session/handlers/RequestKeys.h"

#include "platform/LocalTime.h"

#include <boost/json/string.hpp>

#include <cctype>
#include <cstdio>

namespace zelta::session::handlers {

namespace {

// The first character of a strftime format that is neither a conversion nor a letter, digit
// or blank; `fallback` when there is none or it is not ASCII.
char separatorOf(std::string_view format, char fallback) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        const auto c = static_cast<unsigned char>(format[i]);
        // A conversion and its optional E or O modifier are skipped, so "%%" and "%d" never count
        // as separators; "%d.%m.%Y" gives '.', and "%H%M" gives the fallback.
        if (c == '%') {
            ++i;
            if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) {
                ++i;
            }
            // Conversions that stand for a whole date or time carry their own separator.
            if (i < format.size()) {
                switch (format[i]) {
                case 'D':
                    return '/';
                case 'F':
                    return '-';
                case 'T':
                case 'R':
                case 'r':
                    return ':';
                default:
                    break;
                }
            }
            continue;
        }
        if (c >= 0x80) {
            return fallback;
        }
        // Letters, digits and blanks are passed over.
        if (std::ispunct(c)) {
            return static_cast<char>(c);
        }
    }
    return fallback;
}

DateTimeSeparators readMachineSeparators() {
    const auto formats = platform::userDateTimeFormats();
    return separatorsFromFormats(formats.date, formats.time);
}

std::string two(int n) {
    char buffer[8];
    // n % 100 keeps the field to two digits; 7 becomes "07".
    std::snprintf(buffer, sizeof buffer, "%02d", n % 100);
    return buffer;
}

} // namespace

DateTimeSeparators separatorsFromFormats(std::string_view dateFormat, std::string_view timeFormat) {
    return {separatorOf(dateFormat, '/'), separatorOf(timeFormat, ':')};
}

const DateTimeSeparators& machineSeparators() {
    // A function-local static is initialised once, even when first calls run concurrently.
    static const DateTimeSeparators separators = readMachineSeparators();
    return separators;
}

std::string dateTimeText(const std::tm& local, DateTimeSeparators s) {
    char year[8];
    // Gives day, month, four-digit year, a dash, then hours, minutes and seconds, with the
    // machine's separators inside the date part and the time part.
    std::snprintf(year, sizeof year, "%04d", (local.tm_year + 1900) % 10000);
    return two(local.tm_mday) + s.date + two(local.tm_mon + 1) + s.date + year + "-" +
           two(local.tm_hour) + s.time + two(local.tm_min) + s.time + two(local.tm_sec);
}

boost::json::value dspMethodsDataRequest(const boost::json::value& input) {
    const auto* key = input.if_string();
    if (!key) {
        // A key that is not a JSON string, or is an unknown one, gets JSON null.
        return nullptr;
    }
    if (*key == "GetDateTime") {
        const std::tm local = platform::localTime(std::time(nullptr));
        return boost::json::string(dateTimeText(local, machineSeparators()));
    }
    if (*key == "Echo") {
        return boost::json::string("Ol\xC3\xA1 Echo"); // the a with an acute accent, U+00E1
    }
    if (*key == "OlaMundo") {
        return boost::json::string("Ola Mundo");
    }
    return nullptr;
}

} // namespace zelta::session::handlers
