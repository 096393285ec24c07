#pragma once
// Plays the operator for the message boxes that the code under test opens: each modal box is
// looked at (while it is still open) and then closed with its first button.

#include "app/UiHandOver.h"
#include "app/qt/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

namespace zelta::testing {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    Qt::TextFormat format = Qt::AutoText;
};

class BoxCloser {
public:
    // `whileOpen` runs while each box is still on screen, before it is closed.
    explicit BoxCloser(std::function<void(const SeenBox&)> whileOpen = {})
        : whileOpen_(std::move(whileOpen)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }

    const std::vector<SeenBox>& seen() const { return seen_; }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, box->textFormat()};
        for (auto* button : box->buttons())
            seen.buttons << button->text();
        seen_.push_back(seen);
        if (whileOpen_)
            whileOpen_(seen);
        box->buttons().first()->click();
    }

    std::function<void(const SeenBox&)> whileOpen_;
    std::vector<SeenBox> seen_;
    QTimer timer_;
};

// What a session's requests do to a plain Qt window: its title, boxes over it.
inline app::HandOverTarget windowTarget(QWidget& window, std::function<void()> terminate) {
    return {[&window](const std::string& caption) {
                window.setWindowTitle(QString::fromStdString(caption));
            },
            [&window](const std::string& title, app::BoxIcon icon, const std::string& text) {
                app::showMessageBox(&window, title, icon, text);
            },
            std::move(terminate)};
}

} // namespace zelta::testing
