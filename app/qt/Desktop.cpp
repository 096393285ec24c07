// The program's toolkit on Linux: Qt Widgets, themed.

#include "app/Desktop.h"

#include "app/ApplicationTitle.h"
#include "app/qt/ControlWindow.h"
#include "app/qt/MessageBox.h"
#include "app/qt/QtUiThread.h"
#include "app/qt/Theme.h"

#include <QApplication>

namespace zelta::app {

namespace {

class QtDesktop final : public Desktop {
public:
    QtDesktop(int& argc, char** argv,
              const std::function<void(const std::string&, const std::string&)>& notice)
        : application_(argc, argv) {
        QApplication::setApplicationName(QString::fromUtf8(applicationTitle));
        // Message boxes closing while the window sits in the tray must not end the program:
        // it ends when the control window is closed or a session asks it to.
        QApplication::setQuitOnLastWindowClosed(false);
        const auto theme = QStringLiteral("Emerald Light Slate");
        if (!selectTheme(application_, theme) && notice)
            notice(applicationTitle, "Style '" + theme.toStdString() + "' not found");
    }

    std::unique_ptr<UiWakeup> wakeup(std::function<void()> onUiThread) override {
        return qtUiThread().wakeup(std::move(onUiThread));
    }
    std::unique_ptr<ProgramWindow> controlWindow(SharedSettings& settings) override {
        return std::make_unique<ControlWindow>(settings);
    }
    void showBox(const std::string& title, BoxIcon icon, const std::string& text) override {
        showMessageBox(nullptr, title, icon, text);
    }
    int run() override { return QApplication::exec(); }
    void quit(int status) override { QCoreApplication::exit(status); }

private:
    QApplication application_;
};

} // namespace

std::unique_ptr<Desktop>
Desktop::open(int& argc, char** argv,
              std::function<void(const std::string& title, const std::string& text)> notice) {
    return std::make_unique<QtDesktop>(argc, argv, notice);
}

} // namespace zelta::app
