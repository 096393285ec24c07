#pragma once
// The system's requests to end the program (platform/TerminationRequests.h: signals on Linux,
// console events and the session's end on Windows) end it as closing its window does, so that
// a service manager, a terminal's Ctrl+C, a logout or a shutdown end it cleanly. Each request
// is handed to the UI thread.

#include <QObject>

#include "platform/TerminationRequests.h"

#include <functional>
#include <optional>

namespace zelta::app {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Call it first thing in main, before any thread exists (on Linux it blocks the signals
    // in every thread, so that only this class sees them).
    static void blockInProcess() { platform::TerminationRequests::prepareProcess(); }

    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);

signals:
    // Emitted by the requests' thread, delivered on the UI thread.
    void requested();

private:
    std::function<void()> onSignal_;
    // Last, so that it goes first: its thread hands requests to this object.
    std::optional<platform::TerminationRequests> requests_;
};

} // namespace zelta::app
