#pragma once
// What the control window does, whatever toolkit draws it: the first show loading the
// settings, the Start/Stop button with the typed port, the captions, the address line and its
// watcher, the version pane, the error boxes of failing handlers, minimising into the
// notification area and the double-click back. The toolkit's window (app/ControlView.h) reports
// the operator's actions here and draws what this decides.

#include "app/AddressWatcher.h"
#include "app/ControlView.h"
#include "app/Settings.h"
#include "app/UiHandOver.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zelta::server {
class ServerContainer;
}

namespace zelta::app {

inline constexpr char startCaption[] = "Iniciar";
inline constexpr char stopCaption[] = "Parar";

struct ControlWindowOptions {
    AddressWatcherOptions watcher;
    // Where the version information is read from; empty: the program's own executable.
    std::filesystem::path versionSource;
};

// For the program: the operator closed the window (the program ends); the first show loaded
// the settings; a handler's failure is about to be shown in an error box (its text as shown).
struct ControlPanelEvents {
    std::function<void()> closed;
    std::function<void()> settingsLoaded;
    std::function<void(const std::string& text)> errorShown;
};

// The clicks on the notification icon; only a double-click with the left button does anything.
enum class IconClick { Single, Double, Context, Middle, Other };

// Appends a "." when the message's last character sorts above "." ("...in use." and "(x)"
// stay as they are, "...value" gets its period). Bytes compare unsigned, so a message that
// ends in a character beyond ASCII gets its period too.
std::string withFinalPeriod(const std::string& message);

class ControlPanel {
public:
    using Options = ControlWindowOptions;

    // Called by the view once its controls exist: reads the version, starts the watcher.
    ControlPanel(ControlView& view, UiThread& ui, SharedSettings& settings, Options options = {});
    // The watcher writes its history; a window that was never shown (start-up failed) keeps
    // the history file of the last run.
    ~ControlPanel();
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    // The server the Start/Stop button drives; created after the window.
    void attachServer(server::ServerContainer* server) { server_ = server; }
    void setEvents(ControlPanelEvents events) { events_ = std::move(events); }
    // What a session's requests do to this window; `terminate` ends the event loop.
    HandOverTarget handOverTarget(std::function<void()> terminate);

    // The view's reports, on the UI thread.
    void shown();         // every show; the first one runs FormShow
    void buttonPressed(); // BtnConectar
    void minimised();     // by the title bar's button or the system menu
    void iconClicked(IconClick click);
    void closeRequested(); // the window's close button, its system menu, Alt+F4

    const std::string& buttonCaption() const { return buttonCaption_; }
    int formShowCount() const { return formShowCount_; }
    AddressWatcher& addressWatcher() { return *watcher_; }

private:
    void FormShow();
    void BtnConectarClick();
    void runHandler(void (ControlPanel::*handler)());
    void setButtonCaption(const std::string& caption);

    ControlView& view_;
    SharedSettings& settings_;
    server::ServerContainer* server_ = nullptr;
    ControlPanelEvents events_;
    int formShowCount_ = 0;
    std::string buttonCaption_;
    std::unique_ptr<AddressWatcher> watcher_;
};

} // namespace zelta::app
