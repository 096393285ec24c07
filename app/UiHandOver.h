#pragma once
// Carries the requests of other threads (set caption, show message, terminate) to the UI
// thread. Callers never wait. Requests are carried out one at a time in the order they were
// made: a request behind a message box waits until the operator has closed that box. The queue
// (app/WindowRequests.h) is bounded: a flood of notices merges into a few boxes, each plain text
// of a readable length.

#include "app/UiThread.h"
#include "app/WindowRequests.h"
#include "session/WindowOperations.h"

#include <functional>
#include <memory>
#include <string>

namespace zelta::app {

// What the requests do on the UI thread: the window's caption, a modal box over the window
// (plain text, never markup; returning once the operator closed it), the end of the event
// loop.
struct HandOverTarget {
    std::function<void(const std::string& caption)> setCaption;
    std::function<void(const std::string& title, session::MessageIcon icon,
                       const std::string& text)>
        showBox;
    std::function<void()> terminate;
};

// For the operator's log, called on the UI thread: a session's message box is about to be
// shown (`text` as the log writes it: the terminal's values masked, the notices merged into it
// counted); a session's terminate request is being carried out.
struct HandOverEvents {
    std::function<void(const std::string& title, const std::string& text)> messageShown;
    std::function<void()> terminateRequested;
};

class UiHandOver : public session::WindowOperations {
public:
    // Create and destroy it on the UI thread.
    UiHandOver(UiThread& ui, HandOverTarget target, WindowRequestLimits limits = {});

    void setCaption(const std::string& caption) override;
    void showMessage(const std::string& title, session::MessageIcon icon,
                     const std::string& text) override;
    void showNotice(const session::Notice& notice) override;
    void requestTerminate() override;

    void setEvents(HandOverEvents events) { events_ = std::move(events); }

    // Requests wait until the window has had its first show: call this after it. They are
    // carried out from the event loop's next pass on, so this may be called before the loop
    // runs (a terminate request carried out before the loop runs would end nothing).
    void begin();
    // Stops carrying out requests: the program is shutting down and shows no more boxes.
    void end();

private:
    void drain();
    void carryOut(const WindowRequest& request);

    HandOverTarget target_;
    HandOverEvents events_;
    WindowRequests requests_;

    // UI thread only.
    bool begun_ = false;
    bool draining_ = false;
    bool terminated_ = false;

    // Last, so that it goes first: a wake still pending is dropped before the queue goes.
    std::unique_ptr<UiWakeup> requestQueued_;
};

} // namespace zelta::app
