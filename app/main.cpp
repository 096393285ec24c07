// ZeltaMobileServer: start-up, event loop and shutdown of the mobile order server.

#include "app/ApplicationTitle.h"
#include "app/ControlWindow.h"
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
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(app::applicationTitle));
    // Message boxes closing while the window sits in the tray must not end the program: it
    // ends when the control window is closed or a session asks it to.
    QApplication::setQuitOnLastWindowClosed(false);

    app::selectTheme(application, QStringLiteral("Emerald Light Slate"));

    app::SharedSettings settings;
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
            [&settings, &handOver, &server] {
                session::SessionEnvironment environment;
                environment.settings = &settings;
                environment.window = handOver.get();
                environment.transportPort = [&server] { return server->port(); };
                return session::serverMethodsClass(std::move(environment));
            },
            [] {
                server::ContainerOptions options;
                options.port = 211;
                options.autoStart = false;
                return options;
            }());
        // Started once the container exists, so that sessions always find it.
        server->start();
    } catch (const std::exception& failure) {
        app::showStartupFailure(step, failure);
        return 1;
    }

    window->attachServer(server.get());
    QObject::connect(window.get(), &app::ControlWindow::closed, terminate);
    window->showCentred();
    handOver->begin();
    QApplication::exec();

    server.reset(); // every session ends before the window goes
    handOver.reset();
    window.reset(); // writes the address history
    return 0;
}
