#include "app/TerminationSignals.h"

namespace zelta::app {

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)), requests_([this] {
          QMetaObject::invokeMethod(
              this, [this] { onSignal_(); }, Qt::QueuedConnection);
      }) {}

} // namespace zelta::app
