#include "app/qt/QtUiThread.h"

#include <QObject>

namespace zelta::app {

namespace {

// Only a queued signal crosses the threads: no callable made on another thread runs on the UI
// thread.
class QtWakeup final : public QObject, public UiWakeup {
    Q_OBJECT

public:
    explicit QtWakeup(std::function<void()> onUiThread) : onUiThread_(std::move(onUiThread)) {
        connect(
            this, &QtWakeup::woken, this, [this] { onUiThread_(); }, Qt::QueuedConnection);
    }
    void wake() override { emit woken(); }

signals:
    void woken();

private:
    std::function<void()> onUiThread_;
};

} // namespace

std::unique_ptr<UiWakeup> QtUiThread::wakeup(std::function<void()> onUiThread) {
    return std::make_unique<QtWakeup>(std::move(onUiThread));
}

UiThread& qtUiThread() {
    static QtUiThread thread;
    return thread;
}

} // namespace zelta::app

#include "QtUiThread.moc"
