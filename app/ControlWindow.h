#pragma once
// The control window: the operator's Start/Stop button and port, the machine's address, the
// program's version, and the tray icon it hides into when minimised.

#include "app/AddressWatcher.h"
#include "app/Settings.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include <filesystem>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelta::server {
class ServerContainer;
}

namespace zelta::app {

class Picture;
class StatusBar;

struct ControlWindowOptions {
    AddressWatcherOptions watcher;
    // Where the version information is read from; empty: the program's own executable.
    std::filesystem::path versionSource;
};

class ControlWindow : public QWidget {
    Q_OBJECT

public:
    using Options = ControlWindowOptions;

    // Created hidden. The watcher starts and the tray icon is placed at once.
    explicit ControlWindow(SharedSettings& settings, Options options = {});
    ~ControlWindow() override;

    // The server the Start/Stop button drives; created after the window.
    void attachServer(server::ServerContainer* server);
    // Shows the window centred on the desktop.
    void showCentred();

    AddressWatcher& addressWatcher() { return *watcher_; }
    QSystemTrayIcon& trayIcon() { return *tray_; }
    int formShowCount() const { return formShowCount_; }

signals:
    // The operator closed the window: the program ends.
    void closed();
    // For the operator's log: the first show loaded the settings; a handler's failure is about
    // to be shown in an error box (its text as shown).
    void settingsLoaded();
    void errorShown(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void FormShow();
    void BtnConectarClick();
    void runHandler(void (ControlWindow::*handler)());
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void restoreFromTray();
    int px(int designPixels) const;

    SharedSettings& settings_;
    server::ServerContainer* server_ = nullptr;
    double scale_ = 1.0;
    int formShowCount_ = 0;

    QPushButton* BtnConectar_ = nullptr;
    QLineEdit* Edt_SrvHostname_ = nullptr;
    QLineEdit* Edt_SrvPorta_ = nullptr;
    Picture* img_pda_ = nullptr;
    Picture* img_logo_ = nullptr;
    StatusBar* statusBar_ = nullptr;

    std::unique_ptr<AddressWatcher> watcher_;
    QSystemTrayIcon* tray_ = nullptr;
};

} // namespace zelta::app
