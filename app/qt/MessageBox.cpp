#include "app/qt/MessageBox.h"

#include <QMessageBox>

namespace zelta::app {

namespace {

QMessageBox::Icon boxIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void showMessageBox(QWidget* parent, const std::string& title, BoxIcon icon,
                    const std::string& text) {
    QMessageBox box(boxIcon(icon), QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    // Texts from terminals among them: "<h1>" shows as written, never as a heading.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace zelta::app
