/*
 * Checks selectTheme on the running application. An unknown name returns false and shows one box
 * with a single Close button, and style and style sheet stay unchanged. A known name matches
 * regardless of letter case, shows no box and sets a style sheet.
 */
#include "app/qt/Theme.h"

#include "ModalBoxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

namespace {

using zelta::testing::BoxCloser;

TEST(ThemeSelection, MissingThemeIsReportedAndTheLookStays) {
    auto styleBefore = QApplication::style()->name();
    auto sheetBefore = qApp->styleSheet();
    BoxCloser boxes;
    EXPECT_FALSE(zelta::app::selectTheme(*qApp, "Midnight Copper"));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, "Style 'Midnight Copper' not found");
    ASSERT_EQ(boxes.seen()[0].buttons.size(), 1);
    // The '&' that marks a button's shortcut letter is removed before comparing.
    EXPECT_EQ(QString(boxes.seen()[0].buttons[0]).remove('&'), "Close");
    EXPECT_EQ(QApplication::style()->name(), styleBefore);
    EXPECT_EQ(qApp->styleSheet(), sheetBefore);
}

TEST(ThemeSelection, NameMatchedWithoutRegardToCase) {
    BoxCloser boxes;
    EXPECT_TRUE(zelta::app::selectTheme(*qApp, "EMERALD light SLATE"));
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
}

} // namespace
