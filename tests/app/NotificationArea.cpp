/*
 * Takes the system tray selection for screen 0 with a hidden 1x1 window, then announces it on the
 * root window; the destructor destroys that window, which gives the selection up, and closes the
 * display.
 */
#include "NotificationArea.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace zelta::testing {

NotificationArea::NotificationArea() : display_(XOpenDisplay(nullptr)) {
    if (!display_)
        throw std::runtime_error("no display");
    Window root = DefaultRootWindow(display_);
    owner_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(display_, selection, owner_, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = static_cast<long>(selection);
    event.xclient.data.l[2] = static_cast<long>(owner_);
    // The MANAGER announcement carries the timestamp, the selection and its owner, sent to
    // root-window listeners.
    XSendEvent(display_, root, False, StructureNotifyMask, &event);
    // Flushes now: nothing else on this connection would send the buffered requests.
    XFlush(display_);
}

NotificationArea::~NotificationArea() {
    XDestroyWindow(display_, owner_);
    XCloseDisplay(display_);
}

} // namespace zelta::testing
