// Shows the control window as the program does (theme, settings, real server on a free port)
// and saves a picture of it: zelta_window_screenshot WINDOW.png [ERROR-BOX.png]
// With a second file it also types a wrong port, presses the button and saves the error box.
// scripts/screenshot runs it under a virtual display for the README's picture.

#include "app/qt/ControlWindow.h"
#include "app/qt/Theme.h"
#include "server/ServerContainer.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace zelta;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZeltaMobileServer"));
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zelta_window_screenshot WINDOW.png [ERROR-BOX.png]\n");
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
        if (argc == 3) {
            QTimer::singleShot(300, [&] {
                if (auto* box = QApplication::activeModalWidget()) {
                    if (!box->grab().save(QString::fromLocal8Bit(argv[2])))
                        status = 1;
                    box->close();
                }
            });
            window.findChild<QLineEdit*>(QStringLiteral("Edt_SrvPorta"))->setText("abc");
            window.findChild<QPushButton*>(QStringLiteral("BtnConectar"))->click();
        }
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}
