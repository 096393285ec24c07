#pragma once
// The UI thread as the window's logic sees it: other threads wake it, and it runs a function
// of the waking object's owner from its event loop. Nothing callable crosses the threads: the
// owner keeps its work in a queue of its own, behind its own mutex, which a race detector can
// follow. The toolkit's event loop implements it (app/qt/, app/win32/).

#include <functional>
#include <memory>

namespace zelta::app {

class UiWakeup {
public:
    virtual ~UiWakeup() = default;
    // From any thread, never waiting: the function runs on the UI thread from the event
    // loop's next pass on (once for several wakes that come before it runs, or once each).
    virtual void wake() = 0;
};

class UiThread {
public:
    virtual ~UiThread() = default;
    // Create and destroy it on the UI thread; a wake still pending at its destruction is
    // dropped.
    virtual std::unique_ptr<UiWakeup> wakeup(std::function<void()> onUiThread) = 0;
};

} // namespace zelta::app
