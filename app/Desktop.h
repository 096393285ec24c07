#pragma once
// The toolkit the program's window is drawn with, as the program's start-up sees it: Qt on
// Linux (app/qt/), the system's own controls on Windows (app/win32/). Only app/CMakeLists.txt
// chooses between them.

#include "app/ControlPanel.h"
#include "app/UiThread.h"

#include <functional>
#include <memory>
#include <string>

namespace zelta::app {

// The control window as the program holds it.
class ProgramWindow {
public:
    virtual ~ProgramWindow() = default;
    virtual ControlPanel& panel() = 0;
    // Shows the window centred on the desktop; its first show runs FormShow.
    virtual void showCentred() = 0;
};

class Desktop : public UiThread {
public:
    // Prepares the toolkit for the process (its application object, the look, the screen's
    // resolution). `notice` tells the operator's log what the operator was shown meanwhile.
    static std::unique_ptr<Desktop>
    open(int& argc, char** argv,
         std::function<void(const std::string& title, const std::string& text)> notice);

    // Created hidden; the watcher starts and the notification icon is placed at once.
    virtual std::unique_ptr<ProgramWindow> controlWindow(SharedSettings& settings) = 0;
    // A modal box over no window (start-up failed); returns once it is closed.
    virtual void showBox(const std::string& title, BoxIcon icon, const std::string& text) = 0;
    // Runs the event loop until quit().
    virtual int run() = 0;
    virtual void quit(int status) = 0;
};

} // namespace zelta::app
