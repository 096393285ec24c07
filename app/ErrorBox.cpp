/*
 * Formats and shows the modal box through which a window handler's failure reaches the operator.
 */
#include "app/ErrorBox.h"

#include "app/ApplicationTitle.h"

#include <QMessageBox>

namespace zelta::app {

QString withFinalPeriod(const QString& message) {
    // This compares UTF-16 code units, so a final character beyond ASCII also gets its period.
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void showErrorBox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(applicationTitle),
                    withFinalPeriod(message), QMessageBox::Ok, parent);
    box.exec();
}

} // namespace zelta::app
