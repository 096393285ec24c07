// ZeltaMobileServer: start-up, event loop and shutdown of the mobile order server.

#include "app/ApplicationTitle.h"
#include "app/ControlWindow.h"
#include "app/EventLog.h"
#include "app/Settings.h"
#include "app/StartupFailure.h"
#include "app/TerminationSignals.h"
#include "app/Theme.h"
#include "app/UiHandOver.h"
#include "server/ServerContainer.h"
#include "session/ServerMethods.h"

#include <QApplication>

#include <memory>

using namespace zelta;

namespace {

// Creates the window and the server, runs the event loop and tears both down; returns the
// exit status. Everything a session thread reaches is declared before the server, so that it
// outlives the server's destructor, which ends every session. They go in reverse order: the
// server, the hand-over, the window (which writes the address history).
int run(app::SharedSettings& settings, app::EventLog& log) {
    std::unique_ptr<app::ControlWindow> window;
    try {
        window = std::make_unique<app::ControlWindow>(settings);
    } catch (const std::exception& failure) {
        log.startupFailed("creating the control window", failure.what());
        app::showStartupFailure("creating the control window", failure);
        return 1;
    }
    app::UiHandOver handOver(window.get(), [] { QCoreApplication::exit(0); });
    // Closing the window or a termination request ends the program at once: requests still
    // queued for the window are dropped. Declared before the server, so that it goes after it:
    // Windows ends the process once the session's end is answered, which is at its destruction.
    auto endProgram = [&handOver] {
        handOver.end();
        QCoreApplication::exit(0);
    };
    app::TerminationSignals terminationSignals(endProgram);
    server::ServerContainer server(
        [&settings, &handOver, &server, &log] {
            session::SessionEnvironment environment;
            environment.settings = &settings;
            environment.window = &handOver;
            // The container itself, not a handle to it: it answers until its destructor has
            // ended the last session.
            environment.transportPort = [&server] { return server.port(); };
            environment.databaseEvents = &log;
            return session::serverMethodsClass(std::move(environment));
        },
        [&log] {
            server::ContainerOptions options;
            options.port = 211;
            options.autoStart = false; // started below, once the container exists
            options.events = &log;
            return options;
        }());
    try {
        server.start();
    } catch (const std::exception& failure) {
        log.startupFailed("starting the server", failure.what());
        app::showStartupFailure("starting the server", failure);
        return 1;
    }

    window->attachServer(&server);
    QObject::connect(window.get(), &app::ControlWindow::closed, endProgram);
    QObject::connect(window.get(), &app::ControlWindow::settingsLoaded, [&log, &settings] {
        log.settingsLoaded(app::executableDirectory() / "Config.ini", *settings.current());
    });
    QObject::connect(window.get(), &app::ControlWindow::errorShown, [&log](const QString& text) {
        log.noticeShown(app::applicationTitle, text.toStdString());
    });
    QObject::connect(&handOver, &app::UiHandOver::messageShown,
                     [&log](const QString& title, const QString& text) {
                         log.noticeShown(title.toStdString(), text.toStdString());
                     });
    QObject::connect(&handOver, &app::UiHandOver::terminateRequested,
                     [&log] { log.terminateRequested(); });
    window->showCentred();
    // The sessions' requests, a terminate request among them, are carried out from the event
    // loop on: one made before it runs waits for it instead of being lost.
    handOver.begin();
    QApplication::exec();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    app::TerminationSignals::blockInProcess();
    app::SharedSettings settings;
    // Before everything that reports to it, so that it goes last; after the signals are
    // blocked, so that its thread inherits that.
    app::EventLog log(app::EventLog::besideExecutable(), &settings);
    log.programStarting(ZELTA_FILE_VERSION);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(app::applicationTitle));
    // Message boxes closing while the window sits in the tray must not end the program: it
    // ends when the control window is closed or a session asks it to.
    QApplication::setQuitOnLastWindowClosed(false);

    const auto theme = QStringLiteral("Emerald Light Slate");
    if (!app::selectTheme(application, theme))
        log.noticeShown(app::applicationTitle, "Style '" + theme.toStdString() + "' not found");

    const int status = run(settings, log);
    log.programEnding(status);
    return status;
}
