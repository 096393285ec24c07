#include "app/TerminationSignals.h"

namespace zelta::app {

TerminationSignals::TerminationSignals(UiThread& ui, std::function<void(const char*)> onSignal)
    : onSignal_(std::move(onSignal)),
      requested_(ui.wakeup([this] { onSignal_(requests_->lastRequest()); })) {
    // The wakeup exists before the requests' thread starts: a request that is already pending
    // is delivered, not lost.
    requests_.emplace([this] { requested_->wake(); });
}

} // namespace zelta::app
