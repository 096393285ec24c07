#pragma once
// Carries the requests of other threads (set caption, show message, terminate) to the UI
// thread. Callers never wait. Requests are carried out one at a time in the order they were
// made: a request behind a message box waits until the operator has closed that box.

#include "session/WindowOperations.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace zelta::app {

class UiHandOver : public QObject, public session::WindowOperations {
    Q_OBJECT

public:
    // `window` gets the captions and owns the boxes; `terminate` ends the event loop.
    UiHandOver(QWidget* window, std::function<void()> terminate);

    void setCaption(const std::string& caption) override;
    void showMessage(const std::string& title, session::MessageIcon icon,
                     const std::string& text) override;
    void requestTerminate() override;

    // Requests wait until the window has had its first show: call this after it. They are
    // carried out from the event loop's next pass on, so this may be called before the loop
    // runs.
    void begin();
    // Stops carrying out requests: the program is shutting down and shows no more boxes.
    void end();

signals:
    // A session's message box is about to be shown; a session's terminate request is being
    // carried out. For the operator's log.
    void messageShown(const QString& title, const QString& text);
    void terminateRequested();
    // Emitted by the thread that queued a request; delivered on the UI thread. Only a queued
    // signal crosses the threads, so no callable made on a session's thread runs on the UI
    // thread (a race detector can follow the hand-over through the queue's own mutex).
    void requestQueued();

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

    QPointer<QWidget> window_;
    std::function<void()> terminate_;

    std::mutex mutex_;
    std::deque<Request> queue_;

    // UI thread only.
    bool begun_ = false;
    bool draining_ = false;
    bool terminated_ = false;
};

} // namespace zelta::app
