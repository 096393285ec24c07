/*
 * Builds the Qt control window at fixed design-pixel geometry scaled to the screen's resolution,
 * then runs the operator's flow. The first show loads the settings and fills the address line. The
 * Start/Stop button parses the port and drives the attached server. Failing handlers end in an
 * error box, and minimising hides the window into the tray until a double-click brings it back.
 * The button's text is the only record of whether the server was started.
 */
#include "app/ControlWindow.h"

#include "app/ApplicationTitle.h"
#include "app/ErrorBox.h"
#include "app/IntegerText.h"
#include "app/Picture.h"
#include "app/StatusBar.h"
#include "app/VersionInfo.h"
#include "server/ServerContainer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace zelta::app {

namespace {

// This is also the state: BtnConectarClick compares the button's text with startCaption to choose
// between starting and stopping.
const QString startCaption = QStringLiteral("Iniciar");
const QString stopCaption = QStringLiteral("Parar");

// Tahoma where the desktop has it, else DejaVu Sans Condensed, of similar width, which
// scripts/setup installs (fonts-dejavu-extra): the layout is designed for these two.
QFont windowFont(int points, bool bold = false) {
    QFont font;
    // Qt tries the families in this order and falls back to any sans-serif face when none is
    // installed.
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
                           Qt::WindowCloseButtonHint),
      settings_(settings) {
    setObjectName(QStringLiteral("FrmPrincipal"));
    setWindowTitle(QString::fromUtf8(applicationTitle));
    setWindowIcon(QIcon(QStringLiteral(":/images/window-icon.png")));
    // Logical DPI over 96 gives the factor for every design size. At 120 dpi scale_ is 1.25, so
    // the window becomes px(439) = 549 by px(108) = 135 pixels.
    if (auto* screen = QGuiApplication::primaryScreen())
        scale_ = screen->logicalDotsPerInch() / 96.0;
    setFont(windowFont(8));
    setAutoFillBackground(true);
    setFixedSize(px(439), px(108));

    buildControls();
    // statusBar_ exists only after buildControls, so the version is set after it.
    statusBar_->setVersion(QString::fromStdString(
        options.versionSource.empty() ? ownFileVersion() : fileVersion(options.versionSource)));

    watcher_ = std::make_unique<AddressWatcher>(std::move(options.watcher));

    // The icon is parented to the window, so Qt deletes it with the window.
    tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/app-icon.png")), this);
    connect(tray_, &QSystemTrayIcon::activated, this, &ControlWindow::trayActivated);
    tray_->show();
}

// The watcher writes its history first; the tray icon leaves with the window. A window that
// was never shown (start-up failed) keeps the history file of the last run.
ControlWindow::~ControlWindow() {
    // A window that was never shown tells the watcher to keep the last run's history file. The
    // reset then joins the watcher's timer thread and writes the history.
    if (formShowCount_ == 0)
        watcher_->leaveHistoryFile();
    watcher_.reset();
}

void ControlWindow::buildControls() {
    // Sets the object name and scales each design rectangle through px(). A negative top such as
    // img_logo's -17 lets the picture run past the window's edge, where it is clipped.
    auto place = [this](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    auto labelAbove = [this](QLineEdit* edit, const QString& text) {
        auto* label = new QLabel(text, this);
        label->adjustSize();
        // The label's bottom is placed 3 design pixels above the edit, using the size adjustSize()
        // just gave it.
        label->move(edit->x(), edit->y() - px(3) - label->height());
        label->setBuddy(edit);
    };

    // Pictures first, so that the controls and the status bar lie over them.
    img_pda_ = new Picture(QStringLiteral(":/images/pda.jpg"), this);
    place(img_pda_, "img_pda", 242, -10, 98, 110);
    img_logo_ = new Picture(QStringLiteral(":/images/logo.jpg"), this);
    place(img_logo_, "img_logo", 323, -17, 103, 122);

    Edt_SrvHostname_ = new QLineEdit(QStringLiteral("localhost"), this);
    place(Edt_SrvHostname_, "Edt_SrvHostname", 101, 20, 116, 21);
    labelAbove(Edt_SrvHostname_, QStringLiteral("IP ou Nome do Servidor"));

    Edt_SrvPorta_ = new QLineEdit(QStringLiteral("211"), this);
    place(Edt_SrvPorta_, "Edt_SrvPorta", 101, 59, 116, 21);
    labelAbove(Edt_SrvPorta_, QStringLiteral("Porta do Servidor"));

    BtnConectar_ = new QPushButton(startCaption, this);
    place(BtnConectar_, "BtnConectar", 8, 8, 87, 72);
    BtnConectar_->setFont(windowFont(12, true));
    connect(BtnConectar_, &QPushButton::clicked, this,
            [this] { runHandler(&ControlWindow::BtnConectarClick); });

    statusBar_ = new StatusBar(scale_, this);
    // height() is already the fixed, scaled height, so the bar covers the bottom 19 design pixels
    // across the full width.
    statusBar_->setGeometry(0, height() - px(19), width(), px(19));

    setTabOrder(Edt_SrvHostname_, Edt_SrvPorta_);
    setTabOrder(Edt_SrvPorta_, BtnConectar_);
}

int ControlWindow::px(int designPixels) const {
    // lround rounds halves away from zero: at scale 1.5, 19 design pixels give 28.5 and so 29.
    return static_cast<int>(std::lround(designPixels * scale_));
}

void ControlWindow::attachServer(server::ServerContainer* server) {
    server_ = server;
}

void ControlWindow::showCentred() {
    if (auto* screen = QGuiApplication::primaryScreen()) {
        auto area = screen->availableGeometry();
        // Moves the window so that its centre falls on the centre of the screen's available area,
        // which leaves out panels and task bars.
        move(area.center() - rect().center());
    }
    show();
    Edt_SrvHostname_->setFocus();
}

void ControlWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming back from the tray shows the window again but is not its first show.
    if (formShowCount_ == 0)
        runHandler(&ControlWindow::FormShow);
}

void ControlWindow::FormShow() {
    ++formShowCount_;
    settings_.load();
    emit settingsLoaded();
    auto line = watcher_->localIP() + " | " + watcher_->currentIP();
    if (watcher_->isOnline())
        line += " | com InterNet";
    statusBar_->ipLine()->setText(QString::fromStdString(line));
}

void ControlWindow::BtnConectarClick() {
    if (!server_)
        throw std::logic_error("The control window has no server to start or stop");
    if (BtnConectar_->text() == startCaption) {
        auto text = Edt_SrvPorta_->text();
        auto port = parseInteger(text.toStdString());
        if (!port)
            throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
        server_->setPort(*port);
        server_->start();
        if (server_->started()) {
            BtnConectar_->setText(stopCaption);
            setWindowTitle(QString::fromUtf8(applicationTitle) + QStringLiteral(" - ") +
                           QString::fromStdString(settings_.current()->databasePath));
        }
    } else {
        server_->stop();
        if (!server_->started())
            BtnConectar_->setText(startCaption);
    }
}

// A failing handler ends there; the operator sees its message and the window goes on.
void ControlWindow::runHandler(void (ControlWindow::*handler)()) {
    try {
        (this->*handler)();
    } catch (const std::exception& e) {
        // The signal gets the text with its period already added. showErrorBox is given the raw
        // text and adds the same period itself, so the log and the box agree.
        emit errorShown(withFinalPeriod(QString::fromUtf8(e.what())));
        showErrorBox(this, QString::fromUtf8(e.what()));
    }
}

void ControlWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Without a notification area there would be no way back, so the window only minimises.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_->isVisible() &&
        QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

void ControlWindow::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick)
        restoreFromTray();
}

void ControlWindow::restoreFromTray() {
    // showNormal runs only for a hidden or minimised window; raise and activateWindow run either
    // way to bring it forward.
    if (isHidden() || isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void ControlWindow::closeEvent(QCloseEvent* event) {
    // Accepting lets the window close; the program's end comes from whatever is connected to
    // closed().
    event->accept();
    emit closed();
}

} // namespace zelta::app
