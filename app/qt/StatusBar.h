#pragma once
// The window's status bar: "IP", the IP line, "Versão" and the program's file version.

#include <QFrame>

class QLabel;

namespace zelta::app {

class StatusBar : public QFrame {
    Q_OBJECT

public:
    // Pane widths in pixels at the window's scale, wider where a font needs more for the text;
    // the IP line takes what is left.
    StatusBar(double scale, QWidget* parent);

    QLabel* ipLine() const { return ipLine_; }
    // Shows the version, widening its pane when the text needs more than the designed width.
    void setVersion(const QString& text);

private:
    QLabel* ipLine_;
    QLabel* version_;
    int versionWidth_;
};

} // namespace zelta::app
