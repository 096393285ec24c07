#include "app/TerminationSignals.h"

namespace zelta::app {

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // Connected before the requests' thread starts: a request that is already pending is
    // delivered, not emitted into nothing.
    connect(
        this, &TerminationSignals::requested, this, [this] { onSignal_(); }, Qt::QueuedConnection);
    requests_.emplace([this] { emit requested(); });
}

} // namespace zelta::app
