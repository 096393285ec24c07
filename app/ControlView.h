#pragma once
// What the control window's logic (app/ControlPanel.h) asks of the toolkit that draws it
// (app/qt/, app/win32/). Every call comes on the UI thread. Texts are UTF-8.

#include "session/WindowOperations.h"

#include <string>

namespace zelta::app {

// The icons of a message box; the same as a session may ask for.
using BoxIcon = session::MessageIcon;

class ControlView {
public:
    virtual ~ControlView() = default;

    virtual void setCaption(const std::string& caption) = 0;
    virtual void setButtonCaption(const std::string& caption) = 0;
    virtual std::string portText() const = 0;
    virtual void setIpLine(const std::string& line) = 0;
    virtual void setVersion(const std::string& version) = 0;
    // A modal box over the window with one OK button; returns once the operator closed it.
    virtual void showBox(const std::string& title, BoxIcon icon, const std::string& text) = 0;

    // Whether the desktop has a notification area showing the window's icon: without one a
    // hidden window could not be brought back.
    virtual bool notificationIconShown() const = 0;
    // Takes the minimised window off the screen and the task bar.
    virtual void hideIntoNotificationArea() = 0;
    // Shows a hidden or minimised window as it was and brings it to the foreground.
    virtual void restoreToForeground() = 0;
};

} // namespace zelta::app
