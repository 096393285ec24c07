#pragma once
// The machine's local time, and how its user has dates and times written.

#include <ctime>
#include <string>

namespace zelta::platform {

// `t` in the machine's time zone.
std::tm localTime(std::time_t t);

// The short date and time formats of the user's settings, in strftime's notation ("%d/%m/%Y",
// "%H:%M:%S"); empty when the system cannot tell.
struct DateTimeFormats {
    std::string date;
    std::string time;
};
DateTimeFormats userDateTimeFormats();

} // namespace zelta::platform
