// Runs the tests of a real window: one QApplication on the display of the test run (xvfb-run
// gives one), themed as the program is.

#include "app/ApplicationTitle.h"
#include "app/qt/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // A virtual display resets when its last client leaves and refuses connections meanwhile:
    // wait for it, and hold a connection for the whole run.
    Display* display = nullptr;
    for (int i = 0; i < 100 && !(display = XOpenDisplay(nullptr)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    struct Closer {
        Display* d;
        ~Closer() {
            if (d)
                XCloseDisplay(d);
        }
    } closer{display};

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(zelta::app::applicationTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    zelta::app::selectTheme(application, QStringLiteral("Emerald Light Slate"));
    return RUN_ALL_TESTS();
}
