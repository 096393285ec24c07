#include "app/UiHandOver.h"
#include "app/qt/QtUiThread.h"

#include "ModalBoxes.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <thread>

namespace {

using zelta::app::UiHandOver;
using zelta::session::MessageIcon;
using zelta::testing::BoxCloser;
using zelta::testing::SeenBox;

struct HandOverFixture : ::testing::Test {
    QWidget window;
    int terminations = 0;
    UiHandOver handOver{zelta::app::qtUiThread(),
                        zelta::testing::windowTarget(window, [this] { ++terminations; })};

    HandOverFixture() { window.setWindowTitle("start"); }
};

// A session's guard: a box, then a terminate request. The request waits for the box, runs
// only once the loop runs, and nothing queued behind it is carried out.
TEST_F(HandOverFixture, RequestsRunInOrderAndTerminateWaitsForTheBox) {
    std::thread session([this] {
        handOver.setCaption("one");
        handOver.showMessage("Erro", MessageIcon::Error,
                             "Arquivo de dados não pôde ser localizado!");
        handOver.setCaption("two");
        handOver.requestTerminate();
        handOver.showMessage("late", MessageIcon::None, "never shown");
    });
    session.join(); // the session never waits for the window

    QTest::qWait(50);
    EXPECT_EQ(window.windowTitle(), "start") << "nothing is carried out before the loop runs";
    EXPECT_EQ(terminations, 0);

    QString titleWhileOpen;
    int terminationsWhileOpen = -1;
    BoxCloser closer([&](const SeenBox&) {
        titleWhileOpen = window.windowTitle();
        terminationsWhileOpen = terminations;
    });
    handOver.begin();
    QTest::qWait(50);

    ASSERT_EQ(closer.seen().size(), 1u);
    const auto& box = closer.seen()[0];
    EXPECT_EQ(box.title, "Erro");
    EXPECT_EQ(box.text, QString::fromUtf8("Arquivo de dados não pôde ser localizado!"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons.size(), 1);
    EXPECT_EQ(titleWhileOpen, "one");
    EXPECT_EQ(terminationsWhileOpen, 0);
    EXPECT_EQ(window.windowTitle(), "two");
    EXPECT_EQ(terminations, 1);
}

TEST_F(HandOverFixture, BoxesOfSeveralThreadsEachInTheirOrder) {
    handOver.begin();
    std::thread a([this] {
        handOver.showMessage("ZeltaMobileServer", MessageIcon::None, "a1");
        handOver.showMessage("ZeltaMobileServer", MessageIcon::None, "a2");
    });
    std::thread b([this] {
        handOver.showMessage("ZeltaMobileServer", MessageIcon::Warning, "b1");
        handOver.setCaption("b");
    });
    a.join();
    b.join();
    BoxCloser closer;
    ASSERT_TRUE(QTest::qWaitFor([&] { return closer.seen().size() == 3; }));
    QTest::qWait(50);
    EXPECT_EQ(closer.seen().size(), 3u);
    QStringList order;
    for (const auto& box : closer.seen())
        order << box.text;
    EXPECT_LT(order.indexOf("a1"), order.indexOf("a2"));
    EXPECT_EQ(window.windowTitle(), "b");
    for (const auto& box : closer.seen()) {
        EXPECT_EQ(box.icon, box.text == "b1" ? QMessageBox::Warning : QMessageBox::NoIcon);
        EXPECT_EQ(box.title, "ZeltaMobileServer");
    }
    EXPECT_EQ(terminations, 0);
}

// A terminal's notice is text, never markup; a flood of them from one terminal becomes a few
// boxes, the last one saying how many more came, and the log gets each box once, masked.
TEST_F(HandOverFixture, NoticesArePlainTextAndAFloodBecomesAFewBoxes) {
    QStringList logged;
    handOver.setEvents({[&](const std::string&, const std::string& text) {
                            logged << QString::fromStdString(text);
                        },
                        {}});
    std::thread session([this] {
        const std::string markup = "<h1 style='color:red'>Ligue 0800 555 0199</h1>";
        handOver.showNotice(
            {"192.168.0.31", "ZeltaMobileServer", MessageIcon::None, markup, "***"});
        for (int i = 1; i < 5000; ++i)
            handOver.showNotice(
                {"192.168.0.31", "ZeltaMobileServer", MessageIcon::None, std::to_string(i), "***"});
    });
    session.join();
    BoxCloser closer;
    handOver.begin();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closer.seen().size() == 3; }));
    QTest::qWait(100);
    ASSERT_EQ(closer.seen().size(), 3u);
    for (const auto& box : closer.seen())
        EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(closer.seen()[0].text, "<h1 style='color:red'>Ligue 0800 555 0199</h1>");
    EXPECT_EQ(closer.seen()[2].text, "2\n\nand 4,997 more from 192.168.0.31");
    EXPECT_EQ(logged, QStringList({"*** (from 192.168.0.31)", "*** (from 192.168.0.31)",
                                   "*** (from 192.168.0.31, and 4,997 more not shown)"}));
}

TEST_F(HandOverFixture, NothingCarriedOutOnceTheProgramEnds) {
    handOver.begin();
    handOver.end();
    handOver.setCaption("after the end");
    handOver.requestTerminate();
    QTest::qWait(50);
    EXPECT_EQ(window.windowTitle(), "start");
    EXPECT_EQ(terminations, 0);
}

// The same guard with the real end of the event loop, as the program runs it: begun before the
// loop runs, the request ends the loop once it runs and the operator has closed the box.
TEST(HandOverEventLoop, TerminateMadeBeforeTheLoopRunsEndsItAfterTheBox) {
    QWidget window;
    UiHandOver handOver(zelta::app::qtUiThread(),
                        zelta::testing::windowTarget(window, [] { QCoreApplication::exit(0); }));
    std::thread session([&handOver] {
        handOver.showMessage("Erro", MessageIcon::Error,
                             "Arquivo de dados não pôde ser localizado!");
        handOver.requestTerminate();
    });
    session.join();

    BoxCloser closer;
    handOver.begin();
    QTimer lost; // a request that got lost leaves the loop running
    lost.setSingleShot(true);
    QObject::connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    lost.start(20000);
    EXPECT_EQ(QApplication::exec(), 0) << "the terminate request was lost";
    ASSERT_EQ(closer.seen().size(), 1u);
    EXPECT_EQ(closer.seen()[0].title, "Erro");
}

} // namespace
