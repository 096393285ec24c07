#pragma once
// The window's status bar: "IP", the IP line, "Versão" and the program's file version.

#include <QFrame>

class QLabel;

namespace zelta::app {

class StatusBar : public QFrame {
    Q_OBJECT

public:
    // Pane widths in pixels at the window's scale; the IP line takes what is left.
    StatusBar(double scale, QWidget* parent);

    QLabel* ipLine() const { return ipLine_; }
    QLabel* versionPane() const { return version_; }

private:
    QLabel* ipLine_;
    QLabel* version_;
};

} // namespace zelta::app
