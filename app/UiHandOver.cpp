#include "app/UiHandOver.h"

#include <QMessageBox>

namespace zelta::app {

namespace {

QMessageBox::Icon boxIcon(session::MessageIcon icon) {
    switch (icon) {
    case session::MessageIcon::Error:
        return QMessageBox::Critical;
    case session::MessageIcon::Warning:
        return QMessageBox::Warning;
    case session::MessageIcon::Information:
        return QMessageBox::Information;
    case session::MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

UiHandOver::UiHandOver(QWidget* window, std::function<void()> terminate)
    : window_(window), terminate_(std::move(terminate)) {
    connect(this, &UiHandOver::requestQueued, this, &UiHandOver::drain, Qt::QueuedConnection);
}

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
    // Queued, so that it runs inside the event loop: a terminate request carried out before
    // the loop runs would end nothing and be lost.
    QMetaObject::invokeMethod(
        this,
        [this] {
            begun_ = true;
            drain();
        },
        Qt::QueuedConnection);
}

void UiHandOver::end() {
    terminated_ = true;
}

void UiHandOver::enqueue(Request request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    emit requestQueued();
}

void UiHandOver::drain() {
    // A message box runs a nested event loop that delivers further drain calls: they leave the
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
        if (window_)
            window_->setWindowTitle(QString::fromStdString(request.text));
        break;
    case Request::Kind::Message: {
        const auto title = QString::fromStdString(request.title);
        const auto text = QString::fromStdString(request.text);
        emit messageShown(title, text);
        QMessageBox box(boxIcon(request.icon), title, text, QMessageBox::Ok, window_);
        box.exec();
        break;
    }
    case Request::Kind::Terminate:
        // Whatever is still queued would only delay the end the session asked for.
        terminated_ = true;
        emit terminateRequested();
        terminate_();
        break;
    }
}

} // namespace zelta::app
