#include "app/UiHandOver.h"

namespace zelta::app {

UiHandOver::UiHandOver(UiThread& ui, HandOverTarget target, WindowRequestLimits limits)
    : target_(std::move(target)), requests_(limits),
      requestQueued_(ui.wakeup([this] { drain(); })) {}

void UiHandOver::setCaption(const std::string& caption) {
    requests_.setCaption(caption);
    requestQueued_->wake();
}

void UiHandOver::showMessage(const std::string& title, session::MessageIcon icon,
                             const std::string& text) {
    // The program's own text: the log may hold it as it is.
    showNotice({{}, title, icon, text, text});
}

void UiHandOver::showNotice(const session::Notice& notice) {
    requests_.showNotice(notice);
    requestQueued_->wake();
}

void UiHandOver::requestTerminate() {
    requests_.requestTerminate();
    requestQueued_->wake();
}

void UiHandOver::begin() {
    begun_ = true;
    // The queue is worked from the loop's next pass, never from here: the loop may not run yet.
    requestQueued_->wake();
}

void UiHandOver::end() {
    terminated_ = true;
}

void UiHandOver::drain() {
    // A message box runs a nested event loop that delivers further wakes: they leave the
    // queue alone, and this loop goes on once the box is closed.
    if (!begun_ || draining_ || terminated_)
        return;
    draining_ = true;
    while (!terminated_) {
        const auto request = requests_.next();
        if (!request)
            break;
        carryOut(*request);
    }
    draining_ = false;
}

void UiHandOver::carryOut(const WindowRequest& request) {
    switch (request.kind) {
    case WindowRequest::Kind::Caption:
        target_.setCaption(request.text);
        break;
    case WindowRequest::Kind::Message:
        if (events_.messageShown)
            events_.messageShown(request.title, request.logged);
        target_.showBox(request.title, request.icon, request.text);
        break;
    case WindowRequest::Kind::Terminate:
        // Whatever is still queued would only delay the end the session asked for.
        terminated_ = true;
        if (events_.terminateRequested)
            events_.terminateRequested();
        target_.terminate();
        break;
    }
}

} // namespace zelta::app
