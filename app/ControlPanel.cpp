/*
 * Carries the control window's behaviour for any toolkit. The view reports the operator's actions
 * to the public methods, which decide what happens and call back into the ControlView to draw it.
 * The Start/Stop button's caption doubles as the server's state. The first show is counted so that
 * it loads the settings only once, and so that destruction knows whether the address history may
 * be written. Handlers that can fail run through runHandler.
 */
#include "app/ControlPanel.h"

#include "app/ApplicationTitle.h"
#include "app/IntegerText.h"
#include "app/VersionInfo.h"
#include "server/ServerContainer.h"

#include <stdexcept>

namespace zelta::app {

std::string withFinalPeriod(const std::string& message) {
    // Example: "Port in use" becomes "Port in use.", while "...done!" ends in '!' (0x21, below
    // '.') and stays as it is. An empty message comes back unchanged.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

ControlPanel::ControlPanel(ControlView& view, UiThread& ui, SharedSettings& settings,
                           Options options)
    : view_(view), settings_(settings) {
    view_.setCaption(applicationTitle);
    setButtonCaption(startCaption);
    view_.setVersion(options.versionSource.empty() ? ownFileVersion()
                                                   : fileVersion(options.versionSource));
    watcher_ = std::make_unique<AddressWatcher>(ui, std::move(options.watcher));
}

ControlPanel::~ControlPanel() {
    // A panel that was never shown tells the watcher to keep the last run's history file. The
    // reset then runs the watcher's destructor, which joins its timer thread and writes the
    // history, inside this body.
    if (formShowCount_ == 0)
        watcher_->leaveHistoryFile();
    watcher_.reset();
}

HandOverTarget ControlPanel::handOverTarget(std::function<void()> terminate) {
    return {[this](const std::string& caption) { view_.setCaption(caption); },
            [this](const std::string& title, BoxIcon icon, const std::string& text) {
                view_.showBox(title, icon, text);
            },
            std::move(terminate)};
}

void ControlPanel::shown() {
    // Coming back from the notification area shows the window again but is not its first
    // show.
    if (formShowCount_ == 0)
        runHandler(&ControlPanel::FormShow);
}

void ControlPanel::buttonPressed() {
    runHandler(&ControlPanel::BtnConectarClick);
}

void ControlPanel::minimised() {
    // Without a notification area there would be no way back, so the window only minimises.
    if (view_.notificationIconShown())
        view_.hideIntoNotificationArea();
}

void ControlPanel::iconClicked(IconClick click) {
    if (click == IconClick::Double)
        view_.restoreToForeground();
}

void ControlPanel::closeRequested() {
    if (events_.closed)
        events_.closed();
}

void ControlPanel::FormShow() {
    // This is counted before the load, so a first show whose load throws is not run again on later
    // shows, and it still counts as shown at destruction.
    ++formShowCount_;
    settings_.load();
    if (events_.settingsLoaded)
        events_.settingsLoaded();
    auto line = watcher_->localIP() + " | " + watcher_->currentIP();
    if (watcher_->isOnline())
        line += " | com InterNet";
    view_.setIpLine(line);
}

void ControlPanel::BtnConectarClick() {
    if (!server_)
        throw std::logic_error("The control window has no server to start or stop");
    // The caption, not the server, picks the action. It changes only when started() agrees, so a
    // start that fails leaves the button on Iniciar.
    if (buttonCaption_ == startCaption) {
        auto text = view_.portText();
        auto port = parseInteger(text);
        if (!port)
            throw std::runtime_error("'" + text + "' is not a valid integer value");
        server_->setPort(*port);
        server_->start();
        if (server_->started()) {
            setButtonCaption(stopCaption);
            view_.setCaption(std::string(applicationTitle) + " - " +
                             settings_.current()->databasePath);
        }
    } else {
        server_->stop();
        if (!server_->started())
            setButtonCaption(startCaption);
    }
}

// A failing handler ends there; the operator sees its message and the window goes on.
void ControlPanel::runHandler(void (ControlPanel::*handler)()) {
    try {
        (this->*handler)();
    } catch (const std::exception& e) {
        auto text = withFinalPeriod(e.what());
        if (events_.errorShown)
            events_.errorShown(text);
        view_.showBox(applicationTitle, BoxIcon::Error, text);
    }
}

void ControlPanel::setButtonCaption(const std::string& caption) {
    // BtnConectarClick reads buttonCaption_ rather than the view, so the two are always set
    // together here.
    buttonCaption_ = caption;
    view_.setButtonCaption(caption);
}

} // namespace zelta::app
