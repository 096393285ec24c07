#pragma once
// The control window drawn with Qt: the controls, the tray icon, and the toolkit's events
// reported to the window's logic (app/ControlPanel.h).

#include "app/ControlPanel.h"
#include "app/Desktop.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;

namespace zelta::app {

class Picture;
class StatusBar;

class ControlWindow : public QWidget, public ControlView, public ProgramWindow {
    Q_OBJECT

public:
    using Options = ControlWindowOptions;

    // Created hidden. The watcher starts and the tray icon is placed at once.
    explicit ControlWindow(SharedSettings& settings, Options options = {});
    ~ControlWindow() override;

    // The server the Start/Stop button drives; created after the window.
    void attachServer(server::ServerContainer* server) { panel_->attachServer(server); }

    // ProgramWindow
    ControlPanel& panel() override { return *panel_; }
    void showCentred() override;

    AddressWatcher& addressWatcher() { return panel_->addressWatcher(); }
    QSystemTrayIcon& trayIcon() { return *tray_; }
    int formShowCount() const { return panel_->formShowCount(); }

    // ControlView
    void setCaption(const std::string& caption) override;
    void setButtonCaption(const std::string& caption) override;
    std::string portText() const override;
    void setIpLine(const std::string& line) override;
    void setVersion(const std::string& version) override;
    void showBox(const std::string& title, BoxIcon icon, const std::string& text) override;
    bool notificationIconShown() const override;
    void hideIntoNotificationArea() override;
    void restoreToForeground() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    int px(int designPixels) const;

    double scale_ = 1.0;

    QPushButton* BtnConectar_ = nullptr;
    QLineEdit* Edt_SrvHostname_ = nullptr;
    QLineEdit* Edt_SrvPorta_ = nullptr;
    Picture* img_pda_ = nullptr;
    Picture* img_logo_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;

    // Last, so that it goes first: the watcher writes its history while the controls exist.
    std::unique_ptr<ControlPanel> panel_;
};

} // namespace zelta::app
