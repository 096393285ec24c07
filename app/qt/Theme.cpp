/*
 * Builds the list of built-in themes afresh on each lookup, each from a name, a style sheet read
 * out of the program's Qt resources and a palette. selectTheme finds a theme by name without
 * regard to case and, on success, sets the Fusion style, the palette and the style sheet for the
 * whole application. On failure it shows a modal box with no parent window and changes nothing.
 */
#include "app/qt/Theme.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>

namespace zelta::app {

namespace {

QString resourceText(const QString& path) {
    QFile file(path);
    // An unreadable resource gives an empty style sheet; the theme is still found and applied with
    // its palette alone.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QPalette emeraldLightSlatePalette() {
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor mist(0xF1, 0xF5, 0xF9);
    const QColor slate(0x33, 0x41, 0x55);
    const QColor slateDark(0x1E, 0x29, 0x3B);
    const QColor slateLight(0x94, 0xA3, 0xB8);
    const QColor emerald(0x05, 0x96, 0x69);
    // Starts from a default palette; only the roles set here are changed, and for the disabled
    // group only the three text roles.
    QPalette p;
    p.setColor(QPalette::Window, white);
    p.setColor(QPalette::WindowText, slateDark);
    p.setColor(QPalette::Base, white);
    p.setColor(QPalette::AlternateBase, mist);
    p.setColor(QPalette::Text, slateDark);
    p.setColor(QPalette::PlaceholderText, slateLight);
    p.setColor(QPalette::Button, mist);
    p.setColor(QPalette::ButtonText, slate);
    p.setColor(QPalette::BrightText, white);
    p.setColor(QPalette::Highlight, emerald);
    p.setColor(QPalette::HighlightedText, white);
    p.setColor(QPalette::ToolTipBase, slateDark);
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::Link, emerald);
    p.setColor(QPalette::Disabled, QPalette::WindowText, slateLight);
    p.setColor(QPalette::Disabled, QPalette::Text, slateLight);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, slateLight);
    return p;
}

// Called on every lookup, so the style sheet file is read again each time.
std::vector<Theme> builtInThemes() {
    return {{QStringLiteral("Emerald Light Slate"),
             resourceText(QStringLiteral(":/themes/emerald-light-slate.qss")),
             emeraldLightSlatePalette()}};
}

} // namespace

std::optional<Theme> findBuiltInTheme(const QString& name) {
    // The first theme whose name matches wins.
    for (auto& theme : builtInThemes())
        if (theme.name.compare(name, Qt::CaseInsensitive) == 0)
            return theme;
    return std::nullopt;
}

bool selectTheme(QApplication& app, const QString& name) {
    auto theme = findBuiltInTheme(name);
    if (!theme) {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                        QStringLiteral("Style '%1' not found").arg(name), QMessageBox::Close);
        box.exec();
        return false;
    }
    // Fusion draws the same on every desktop, so the theme looks as designed everywhere.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(theme->palette);
    app.setStyleSheet(theme->styleSheet);
    return true;
}

} // namespace zelta::app
