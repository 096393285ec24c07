// Runs the tests of a real window: one QApplication on the display of the test run (xvfb-run
// gives one), themed as the program is.

#include "app/ApplicationTitle.h"
#include "app/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(zelta::app::applicationTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    zelta::app::selectTheme(application, QStringLiteral("Emerald Light Slate"));
    return RUN_ALL_TESTS();
}
