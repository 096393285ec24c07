#pragma once
// The system's requests to end the program (platform/TerminationRequests.h: signals on Linux,
// console events and the session's end on Windows) end it as closing its window does, so that
// a service manager, a terminal's Ctrl+C, a logout or a shutdown end it cleanly. Each request
// is handed to the UI thread.

#include "app/UiThread.h"
#include "platform/TerminationRequests.h"

#include <functional>
#include <memory>
#include <optional>

namespace zelta::app {

class TerminationSignals {
public:
    // Call it first thing in main, before any thread exists (on Linux it blocks the signals
    // in every thread, so that only this class sees them).
    static void blockInProcess() { platform::TerminationRequests::prepareProcess(); }

    // `onSignal` runs on the UI thread with what the request was ("SIGTERM"...). Create and
    // destroy it there.
    TerminationSignals(UiThread& ui, std::function<void(const char* what)> onSignal);

private:
    std::function<void(const char*)> onSignal_;
    std::unique_ptr<UiWakeup> requested_;
    // Last, so that it goes first: its thread wakes the UI thread.
    std::optional<platform::TerminationRequests> requests_;
};

} // namespace zelta::app
