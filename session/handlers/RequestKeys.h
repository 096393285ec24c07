#pragma once
// The request keys of dspMethods (dspMethodsDataRequest): "GetDateTime", "Echo" and
// "OlaMundo", compared exactly; anything else, text or not, has no answer (null).

#include <boost/json/value.hpp>

#include <ctime>
#include <string>
#include <string_view>

namespace zelta::session::handlers {

struct DateTimeSeparators {
    char date = '/';
    char time = ':';
};

// The separators a locale's date and time formats use (e.g. "%d.%m.%Y" gives "."); "/" and ":"
// where a format has no single-character ASCII separator.
DateTimeSeparators separatorsFromFormats(std::string_view dateFormat, std::string_view timeFormat);

// The machine's separators, read once from the process's LC_TIME environment (LC_ALL, LC_TIME,
// LANG) on first use and unchanged afterwards; the C locale gives "/" and ":".
const DateTimeSeparators& machineSeparators();

// "dd/mm/yyyy-hh:nn:ss" with the given separators: always 19 characters.
std::string dateTimeText(const std::tm& local, DateTimeSeparators separators);

boost::json::value dspMethodsDataRequest(const boost::json::value& input);

} // namespace zelta::session::handlers
