// Shows the control window as the program does (theme, settings, real server on a free port)
// and saves a picture of it: zelta_window_screenshot OUTPUT.png
// scripts/screenshot runs it under a virtual display for the README's picture.

#include "app/ControlWindow.h"
#include "app/Theme.h"
#include "server/ServerContainer.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace zelta;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZeltaMobileServer"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelta_window_screenshot OUTPUT.png\n");
        return 2;
    }
    app::selectTheme(application, QStringLiteral("Emerald Light Slate"));

    app::SharedSettings settings;
    app::ControlWindow::Options options;
    options.versionSource = ZELTA_PROGRAM;
    options.watcher.historyFile = "/dev/null";
    app::ControlWindow window(settings, options);
    server::ContainerOptions serverOptions;
    serverOptions.port = 0;
    server::ServerContainer server(
        [] {
            return server::RemoteClass{
                "TServerMethods1", [] { return std::make_unique<server::RemoteObject>(); }, {}};
        },
        serverOptions);
    window.attachServer(&server);
    window.showCentred();

    int status = 1;
    QTimer::singleShot(300, [&] {
        status = window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}
