#pragma once
// Carries the requests of other threads (set caption, show message, terminate) to the UI
// thread. Callers never wait. Requests are carried out one at a time in the order they were
// made: a request behind a message box waits until the operator has closed that box.

#include "app/UiThread.h"
#include "session/WindowOperations.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zelta::app {

// What the requests do on the UI thread: the window's caption, a modal box over the window
// (returning once the operator closed it), the end of the event loop.
struct HandOverTarget {
    std::function<void(const std::string& caption)> setCaption;
    std::function<void(const std::string& title, session::MessageIcon icon,
                       const std::string& text)>
        showBox;
    std::function<void()> terminate;
};

// For the operator's log, called on the UI thread: a session's message box is about to be
// shown; a session's terminate request is being carried out.
struct HandOverEvents {
    std::function<void(const std::string& title, const std::string& text)> messageShown;
    std::function<void()> terminateRequested;
};

class UiHandOver : public session::WindowOperations {
public:
    // Create and destroy it on the UI thread.
    UiHandOver(UiThread& ui, HandOverTarget target);

    void setCaption(const std::string& caption) override;
    void showMessage(const std::string& title, session::MessageIcon icon,
                     const std::string& text) override;
    void requestTerminate() override;

    void setEvents(HandOverEvents events) { events_ = std::move(events); }

    // Requests wait until the window has had its first show: call this after it. They are
    // carried out from the event loop's next pass on, so this may be called before the loop
    // runs (a terminate request carried out before the loop runs would end nothing).
    void begin();
    // Stops carrying out requests: the program is shutting down and shows no more boxes.
    void end();

private:
    struct Request {
        enum class Kind { Caption, Message, Terminate } kind = Kind::Caption;
        std::string title;
        std::string text;
        session::MessageIcon icon = session::MessageIcon::None;
    };

    void enqueue(Request request);
    void drain();
    void carryOut(const Request& request);

    HandOverTarget target_;
    HandOverEvents events_;

    std::mutex mutex_;
    std::deque<Request> queue_;

    // UI thread only.
    bool begun_ = false;
    bool draining_ = false;
    bool terminated_ = false;

    // Last, so that it goes first: a wake still pending is dropped before the queue goes.
    std::unique_ptr<UiWakeup> requestQueued_;
};

} // namespace zelta::app
