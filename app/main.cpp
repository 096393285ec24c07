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

    std::unique_ptr<app::ControlWindow> window;
    std::unique_ptr<app::UiHandOver> handOver;
    std::unique_ptr<server::ServerContainer> server;
    auto terminate = [&handOver] {
        if (handOver)
            handOver->end();
        QCoreApplication::exit(0);
    };
    app::TerminationSignals terminationSignals(terminate);

    const char* step = "creating the control window";
    try {
        window = std::make_unique<app::ControlWindow>(settings);
        handOver = std::make_unique<app::UiHandOver>(window.get(), terminate);

        step = "starting the server";
        server = std::make_unique<server::ServerContainer>(
            [&settings, &handOver, &server, &log] {
                session::SessionEnvironment environment;
                environment.settings = &settings;
                environment.window = handOver.get();
                environment.transportPort = [&server] { return server->port(); };
                environment.databaseEvents = &log;
                return session::serverMethodsClass(std::move(environment));
            },
            [&log] {
                server::ContainerOptions options;
                options.port = 211;
                options.autoStart = false;
                options.events = &log;
                return options;
            }());
        // Started once the container exists, so that sessions always find it.
        server->start();
    } catch (const std::exception& failure) {
        log.startupFailed(step, failure.what());
        app::showStartupFailure(step, failure);
        log.programEnding(1);
        return 1;
    }

    window->attachServer(server.get());
    QObject::connect(window.get(), &app::ControlWindow::closed, terminate);
    QObject::connect(window.get(), &app::ControlWindow::settingsLoaded, [&log, &settings] {
        log.settingsLoaded(app::executableDirectory() / "Config.ini", *settings.current());
    });
    QObject::connect(window.get(), &app::ControlWindow::errorShown, [&log](const QString& text) {
        log.noticeShown(app::applicationTitle, text.toStdString());
    });
    QObject::connect(handOver.get(), &app::UiHandOver::messageShown,
                     [&log](const QString& title, const QString& text) {
                         log.noticeShown(title.toStdString(), text.toStdString());
                     });
    QObject::connect(handOver.get(), &app::UiHandOver::terminateRequested,
                     [&log] { log.terminateRequested(); });
    window->showCentred();
    handOver->begin();
    QApplication::exec();

    server.reset(); // every session ends before the window goes
    handOver.reset();
    window.reset(); // writes the address history
    log.programEnding(0);
    return 0;
}
