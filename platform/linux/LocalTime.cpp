#include "platform/LocalTime.h"

#include <langinfo.h>
#include <locale.h>

namespace zelta::platform {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// The LC_TIME locale of the environment (LC_ALL, LC_TIME, LANG).
DateTimeFormats userDateTimeFormats() {
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return {};
    DateTimeFormats formats{nl_langinfo_l(D_FMT, locale), nl_langinfo_l(T_FMT, locale)};
    freelocale(locale);
    return formats;
}

} // namespace zelta::platform
