#pragma once
// SIGTERM, SIGINT and SIGHUP end the program as closing its window does, so that a service
// manager, a terminal's Ctrl+C or a logout shut it down cleanly. The signals are taken from a
// signalfd on the UI thread, which needs no handler and no global state.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace zelta::app {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Blocks the signals in the calling thread and every thread it starts later: call it
    // first thing in main, before any thread exists.
    static void blockInProcess();

    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void readSignal();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> onSignal_;
};

} // namespace zelta::app
