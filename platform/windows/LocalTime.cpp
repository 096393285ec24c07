#include "platform/LocalTime.h"

#include "platform/windows/WideText.h"

#include <windows.h>

namespace zelta::platform {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

namespace {

std::string localeText(LCTYPE what) {
    wchar_t text[16] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, text, 16);
    return length > 1 ? utf8(std::wstring_view(text, static_cast<std::size_t>(length - 1)))
                      : std::string();
}

} // namespace

// The user's date and time separators (Region settings), in day-month-year and 24-hour order:
// only the separators are ever used.
DateTimeFormats userDateTimeFormats() {
    const std::string date = localeText(LOCALE_SDATE);
    const std::string time = localeText(LOCALE_STIME);
    DateTimeFormats formats;
    if (!date.empty())
        formats.date = "%d" + date + "%m" + date + "%Y";
    if (!time.empty())
        formats.time = "%H" + time + "%M" + time + "%S";
    return formats;
}

} // namespace zelta::platform
