#pragma once
// The UI thread of a Qt program: a wake is a queued signal, delivered by the event loop.

#include "app/UiThread.h"

namespace zelta::app {

class QtUiThread final : public UiThread {
public:
    std::unique_ptr<UiWakeup> wakeup(std::function<void()> onUiThread) override;
};

// The application's event loop; it holds no state of its own.
UiThread& qtUiThread();

} // namespace zelta::app
