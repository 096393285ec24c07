/*
 * Builds the text of the start-up failure box from the step that failed and the exception's
 * message, adding advice when the message contains one of two known phrases, and shows that text
 * through the Desktop.
 */
#include "app/StartupFailure.h"

#include "app/Desktop.h"

namespace zelta::app {

std::string startupFailureText(const char* step, const std::exception& failure) {
    // The checks below are case-sensitive substring searches in this message, and only the first
    // that matches adds its advice.
    const std::string message = failure.what();
    // Step "listening" with message "bind: address already in use" gives "ZeltaMobileServer could
    // not start: listening failed.", a blank line, the message, then the advice about another
    // copy.
    auto text =
        std::string("ZeltaMobileServer could not start: ") + step + " failed.\n\n" + message;
    // Most often the program itself is running already, hidden in the notification area.
    if (message.find("already in use") != std::string::npos)
        text += "\n\nAnother copy of ZeltaMobileServer may be running already (look for its icon "
                "in the notification area), or another program holds the port. Close it, then "
                "start ZeltaMobileServer again.";
    else if (message.find("permission denied") != std::string::npos)
        text += "\n\nThe installed package lets the accounts of group zelta-mobile-server listen "
                "on port 211 when started from the menu or with zelta-mobile-server (see "
                "/usr/share/doc/zelta-mobile-server/packaging.md).";
    return text;
}

void showStartupFailure(Desktop& desktop, const char* step, const std::exception& failure) {
    desktop.showBox(startupFailureTitle, BoxIcon::Error, startupFailureText(step, failure));
}

} // namespace zelta::app
