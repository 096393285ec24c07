#pragma once
// A notification area on the test run's display. Debian has no stand-alone tray program for a
// bare X server, so this takes the tray manager's selection the way a desktop panel does and
// announces it; applications then find a notification area and dock their icons to it.

struct _XDisplay;

namespace zelta::testing {

class NotificationArea {
public:
    NotificationArea();
    ~NotificationArea();
    NotificationArea(const NotificationArea&) = delete;
    NotificationArea& operator=(const NotificationArea&) = delete;

private:
    _XDisplay* display_;
    unsigned long owner_ = 0;
};

} // namespace zelta::testing
