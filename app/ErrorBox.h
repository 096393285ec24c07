#pragma once
// The error box in which a failure of a window handler reaches the operator.

#include <QString>

class QWidget;

namespace zelta::app {

// Appends a "." when the message's last character sorts above "." ("...in use." and "(x)"
// stay as they are, "...value" gets its period).
QString withFinalPeriod(const QString& message);

// A modal box titled with the application title: error icon, the message with its final
// period, one OK button.
void showErrorBox(QWidget* parent, const QString& message);

} // namespace zelta::app
