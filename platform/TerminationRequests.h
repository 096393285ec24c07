#pragma once
// The system asking the program to end: on Linux SIGTERM, SIGINT and SIGHUP (a service
// manager, a terminal's Ctrl+C, a logout); on Windows Ctrl+C and Ctrl+Break, the console
// window closing, the operator's session ending and the machine shutting down (console events,
// and WM_CLOSE, WM_QUERYENDSESSION and WM_ENDSESSION to a hidden window of its own).

#include <functional>
#include <memory>

namespace zelta::platform {

class TerminationRequests {
public:
    // Call first thing in main, before any thread exists: on Linux it blocks the signals in
    // the calling thread and every thread started later, so that only this class sees them.
    static void prepareProcess();

    // Calls `onRequest` on a thread of its own for each request, until destroyed.
    explicit TerminationRequests(std::function<void()> onRequest);
    // Windows ends the process as soon as a request for the console's closing or the
    // session's end has been answered; those requests are answered only when this object is
    // destroyed (the program has shut down) or after a few seconds.
    ~TerminationRequests();
    TerminationRequests(const TerminationRequests&) = delete;
    TerminationRequests& operator=(const TerminationRequests&) = delete;

    // What the latest request was, for the log ("SIGTERM", "the session's end"...), set before
    // `onRequest` is called; empty before the first. Any thread may ask.
    const char* lastRequest() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zelta::platform
