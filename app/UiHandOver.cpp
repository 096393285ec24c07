#include "app/UiHandOver.h"

namespace zelta::app {

UiHandOver::UiHandOver(UiThread& ui, HandOverTarget target)
    : target_(std::move(target)), requestQueued_(ui.wakeup([this] { drain(); })) {}

void UiHandOver::setCaption(const std::string& caption) {
    enqueue({Request::Kind::Caption, {}, caption});
}

void UiHandOver::showMessage(const std::string& title, session::MessageIcon icon,
                             const std::string& text) {
    enqueue({Request::Kind::Message, title, text, icon});
}

void UiHandOver::requestTerminate() {
    enqueue({Request::Kind::Terminate, {}, {}});
}

void UiHandOver::begin() {
    begun_ = true;
    // The queue is worked from the loop's next pass, never from here: the loop may not run yet.
    requestQueued_->wake();
}

void UiHandOver::end() {
    terminated_ = true;
}

void UiHandOver::enqueue(Request request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    requestQueued_->wake();
}

void UiHandOver::drain() {
    // A message box runs a nested event loop that delivers further wakes: they leave the
    // queue alone, and this loop goes on once the box is closed.
    if (!begun_ || draining_ || terminated_)
        return;
    draining_ = true;
    while (!terminated_) {
        Request request;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                break;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        carryOut(request);
    }
    draining_ = false;
}

void UiHandOver::carryOut(const Request& request) {
    switch (request.kind) {
    case Request::Kind::Caption:
        target_.setCaption(request.text);
        break;
    case Request::Kind::Message:
        if (events_.messageShown)
            events_.messageShown(request.title, request.text);
        target_.showBox(request.title, request.icon, request.text);
        break;
    case Request::Kind::Terminate:
        // Whatever is still queued would only delay the end the session asked for.
        terminated_ = true;
        if (events_.terminateRequested)
            events_.terminateRequested();
        target_.terminate();
        break;
    }
}

} // namespace zelta::app
