#pragma once
// The visual themes built into the program, chosen by name at start-up.

#include <QPalette>
#include <QString>

#include <optional>

class QApplication;

namespace zelta::app {

struct Theme {
    QString name;
    QString styleSheet;
    QPalette palette;
};

// The built-in theme of that name, matched without regard to case.
std::optional<Theme> findBuiltInTheme(const QString& name);

// Applies the named theme to every window of the application. When the program has no such
// theme, tells the operator in a box with one Close button and keeps the default look.
// Returns whether the theme was found.
bool selectTheme(QApplication& app, const QString& name);

} // namespace zelta::app
