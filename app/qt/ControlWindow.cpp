/*
 * Builds the fixed-size Qt control window and turns its toolkit events into ControlPanel calls:
 * tray icon activations, button clicks, shows, minimising and closing all go to panel_. The
 * ControlView methods run the other way, letting the panel set texts, show boxes and move the
 * window into and out of the tray. Geometry is written in design pixels at 96 dpi and scaled by
 * px() using the primary screen's logical dpi. The panel is created last in the constructor, after
 * the controls and the tray icon it drives exist.
 */
#include "app/qt/ControlWindow.h"

#include "app/ApplicationTitle.h"
#include "app/qt/MessageBox.h"
#include "app/qt/Picture.h"
#include "app/qt/QtUiThread.h"
#include "app/qt/StatusBar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace zelta::app {

namespace {

// Tahoma where the desktop has it, else DejaVu Sans Condensed, of similar width, which
// scripts/setup installs (fonts-dejavu-extra): the layout is designed for these two.
QFont windowFont(int points, bool bold = false) {
    // The families are tried in order; if none is installed, the sans-serif style hint picks the
    // font.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

} // namespace

ControlWindow::ControlWindow(SharedSettings& settings, Options options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FrmPrincipal"));
    setWindowIcon(QIcon(QStringLiteral(":/images/window-icon.png")));
    // Without a primary screen, scale_ stays 1.0 and design sizes are used unchanged; at 144 dpi
    // it becomes 1.5.
    if (auto* screen = QGuiApplication::primaryScreen())
        scale_ = screen->logicalDotsPerInch() / 96.0;
    setFont(windowFont(8));
    setAutoFillBackground(true);
    // Needs scale_ already set: at 120 dpi (scale 1.25) this gives 549 by 135 pixels.
    setFixedSize(px(439), px(108));

    // The fixed size must come first, because buildControls places the status bar from width() and
    // height().
    buildControls();

    tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/app-icon.png")), this);
    // Each known activation maps to its own IconClick value; Unknown leaves the switch and is
    // reported as IconClick::Other.
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::DoubleClick:
                    return panel_->iconClicked(IconClick::Double);
                case QSystemTrayIcon::Trigger:
                    return panel_->iconClicked(IconClick::Single);
                case QSystemTrayIcon::Context:
                    return panel_->iconClicked(IconClick::Context);
                case QSystemTrayIcon::MiddleClick:
                    return panel_->iconClicked(IconClick::Middle);
                case QSystemTrayIcon::Unknown:
                    break;
                }
                panel_->iconClicked(IconClick::Other);
            });
    tray_->show();

    // The panel gets this window as its view and the Qt UI thread for its wakeups.
    panel_ = std::make_unique<ControlPanel>(*this, qtUiThread(), settings, std::move(options));
}

ControlWindow::~ControlWindow() = default;

void ControlWindow::buildControls() {
    // Sets the object name and scales all four design values through px().
    auto place = [this](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    auto labelAbove = [this](QLineEdit* edit, const QString& text) {
        auto* label = new QLabel(text, this);
        label->adjustSize();
        // Places the label 3 design pixels above the edit, measured from the label's own adjusted
        // height.
        label->move(edit->x(), edit->y() - px(3) - label->height());
        label->setBuddy(edit);
    };

    // Pictures first, so that the controls and the status bar lie over them.
    img_pda_ = new Picture(QStringLiteral(":/images/pda.jpg"), this);
    // A negative top starts the picture above the window, so its upper part is clipped.
    place(img_pda_, "img_pda", 242, -10, 98, 110);
    img_logo_ = new Picture(QStringLiteral(":/images/logo.jpg"), this);
    place(img_logo_, "img_logo", 323, -17, 103, 122);

    Edt_SrvHostname_ = new QLineEdit(QStringLiteral("localhost"), this);
    place(Edt_SrvHostname_, "Edt_SrvHostname", 101, 20, 116, 21);
    labelAbove(Edt_SrvHostname_, QStringLiteral("IP ou Nome do Servidor"));

    Edt_SrvPorta_ = new QLineEdit(QStringLiteral("211"), this);
    place(Edt_SrvPorta_, "Edt_SrvPorta", 101, 59, 116, 21);
    labelAbove(Edt_SrvPorta_, QStringLiteral("Porta do Servidor"));

    BtnConectar_ = new QPushButton(this);
    place(BtnConectar_, "BtnConectar", 8, 8, 87, 72);
    BtnConectar_->setFont(windowFont(12, true));
    connect(BtnConectar_, &QPushButton::clicked, this, [this] { panel_->buttonPressed(); });

    statusBar_ = new StatusBar(scale_, this);
    // Spans the whole width along the bottom edge, 19 design pixels high; scale_ is passed on for
    // the bar's own sizes.
    statusBar_->setGeometry(0, height() - px(19), width(), px(19));

    // Tab moves from the host name to the port, then to the button.
    setTabOrder(Edt_SrvHostname_, Edt_SrvPorta_);
    setTabOrder(Edt_SrvPorta_, BtnConectar_);
}

// Rounds to the nearest pixel: 21 at scale 1.25 is 26.25, which gives 26.
int ControlWindow::px(int designPixels) const {
    return static_cast<int>(std::lround(designPixels * scale_));
}

void ControlWindow::showCentred() {
    if (auto* screen = QGuiApplication::primaryScreen()) {
        auto area = screen->availableGeometry();
        // Puts the window's centre on the centre of the available area, which leaves out taskbars
        // and panels; without a primary screen the window is shown where it is.
        move(area.center() - rect().center());
    }
    show();
    // Focus is set after show(), once the edit is visible.
    Edt_SrvHostname_->setFocus();
}

void ControlWindow::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void ControlWindow::setButtonCaption(const std::string& caption) {
    BtnConectar_->setText(QString::fromStdString(caption));
}

std::string ControlWindow::portText() const {
    return Edt_SrvPorta_->text().toStdString();
}

void ControlWindow::setIpLine(const std::string& line) {
    statusBar_->ipLine()->setText(QString::fromStdString(line));
}

void ControlWindow::setVersion(const std::string& version) {
    statusBar_->setVersion(QString::fromStdString(version));
}

void ControlWindow::showBox(const std::string& title, BoxIcon icon, const std::string& text) {
    showMessageBox(this, title, icon, text);
}

// Both are needed: a visible icon is no way back to the window when the desktop has no system
// tray.
bool ControlWindow::notificationIconShown() const {
    return tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void ControlWindow::hideIntoNotificationArea() {
    // After the state change has been handled, and only if the window is still minimised.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            hide();
    });
}

void ControlWindow::restoreToForeground() {
    // showNormal brings back a hidden or minimised window; raise and activateWindow then bring it
    // to the front even if it was already showing.
    if (isHidden() || isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void ControlWindow::showEvent(QShowEvent* event) {
    // Runs on every show, restores from the tray included, so the panel hears of each one.
    QWidget::showEvent(event);
    panel_->shown();
}

void ControlWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only a state change that leaves the window minimised is reported; restoring or maximising is
    // not.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        panel_->minimised();
}

void ControlWindow::closeEvent(QCloseEvent* event) {
    // The close is always accepted; whatever follows is up to the panel's closeRequested.
    event->accept();
    panel_->closeRequested();
}

} // namespace zelta::app
