/*
 * Drives the control window through its widgets against a real started server. It covers pressing
 * the button with typed port text, stopping and starting again, failures shown in message boxes,
 * the fixed layout scaled to the screen, the version and IP lines, the tray, closing and the
 * history file. WindowFixture starts the server first. Each test then opens a ControlWindow on
 * shared settings, with its history file in a temporary folder, attaches the server and waits
 * until the window is exposed. Widgets are found by object name, so those names are part of what
 * the tests depend on. BoxCloser records and closes each modal box shown while it lives, so a test
 * checks the boxes afterwards instead of blocking on them.
 */
#include "app/qt/ControlWindow.h"

#include "ModalBoxes.h"
#include "NotificationArea.h"
#include "StartedServer.h"
#include "TempDir.h"
#include "server/ServerContainer.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using zelta::app::ControlWindow;
using zelta::app::SharedSettings;
using zelta::server::ServerContainer;
using zelta::testing::BoxCloser;
using zelta::testing::TempDir;

using zelta::testing::startedServer;

// A listening IPv4 socket on a port the system picks: a port another program holds.
class HeldPort {
public:
    // A zeroed address means any interface and port 0, so the kernel picks a free port, and
    // getsockname then reads back which one. Any failing step throws, so a test never goes on with
    // port 0.
    HeldPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(fd_, 1) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size))
            throw std::runtime_error("cannot hold a port");
        // sin_port is in network byte order and must be converted before use.
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd_); }
    int port() const { return port_; }
    // Closing early frees the port so the server may bind it; the number stays readable through
    // port().
    void release() {
        close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    int port_ = 0;
};

struct WindowFixture : ::testing::Test {
    TempDir dir;
    SharedSettings settings;
    std::unique_ptr<ServerContainer> server = startedServer();
    std::unique_ptr<ControlWindow> window;
    // Read from server, which is declared above it. Members are built in declaration order, so
    // this line must stay after server or it reads an empty pointer.
    std::uint16_t startPort = server->listeningPort();

    // The history file is always redirected into the temporary folder, and the version source
    // falls back to the program binary unless the test set one. Calling open again replaces the
    // window: the earlier one is destroyed when the new one is assigned.
    void open(ControlWindow::Options options = {}) {
        options.watcher.historyFile = dir.path() / "iphist.dat";
        if (options.versionSource.empty())
            options.versionSource = ZELTA_PROGRAM;
        window = std::make_unique<ControlWindow>(settings, options);
        window->attachServer(server.get());
        window->showCentred();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void SetUp() override { open(); }

    // Looks a widget up by object name and records a failure naming it when no such child exists.
    template <class W> W* child(const char* name) {
        auto* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* button() { return child<QPushButton>("BtnConectar"); }
    QLineEdit* portEdit() { return child<QLineEdit>("Edt_SrvPorta"); }
    QString ipLine() { return child<QLabel>("Lb_Pnl_IP")->text(); }
    void press(const QString& portText) {
        portEdit()->setText(portText);
        QTest::mouseClick(button(), Qt::LeftButton);
    }
    // Once started, the caption names the database path from the loaded settings.
    QString startedCaption() {
        return "ZeltaMobileServer - " + QString::fromStdString(settings.current()->databasePath);
    }
};

struct PortCase {
    const char* name;
    QString text;
    std::optional<std::int32_t> port; // none: not an integer
};

class PortTextPress : public WindowFixture, public ::testing::WithParamInterface<PortCase> {};

// The first press after start-up: the server already runs, so a valid port is only stored.
TEST_P(PortTextPress, FirstPress) {
    const auto& c = GetParam();
    BoxCloser boxes;
    press(c.text);
    // Gives queued events, such as a modal box, time to run before the checks.
    QTest::qWait(20);

    EXPECT_TRUE(server->started());
    EXPECT_EQ(server->listeningPort(), startPort) << "the running server is not restarted";
    if (c.port) {
        EXPECT_TRUE(boxes.seen().empty());
        EXPECT_EQ(server->port(), *c.port);
        EXPECT_EQ(button()->text(), "Parar");
        EXPECT_EQ(window->windowTitle(), startedCaption());
    } else {
        ASSERT_EQ(boxes.seen().size(), 1u);
        const auto& box = boxes.seen()[0];
        EXPECT_EQ(box.title, "ZeltaMobileServer");
        EXPECT_EQ(box.text, "'" + c.text + "' is not a valid integer value.");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons.size(), 1);
        // The stored port starts at 0 while the server listens on startPort, so a 0 here shows
        // that nothing was stored.
        EXPECT_EQ(server->port(), 0) << "nothing changes";
        EXPECT_EQ(button()->text(), "Iniciar");
        EXPECT_EQ(window->windowTitle(), "ZeltaMobileServer");
    }
}

// The lambda names each instance after its case, so a failing test shows which text failed; the
// names must be valid identifiers, hence the underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortTextPress,
    ::testing::Values(PortCase{"plain", "211", 211}, PortCase{"leading_spaces", " 211", 211},
                      PortCase{"trailing_space", "211 ", std::nullopt},
                      PortCase{"dollar_hex", "$D3", 211}, PortCase{"c_hex", "0x10", 16},
                      PortCase{"empty", "", std::nullopt}, PortCase{"letters", "abc", std::nullopt},
                      PortCase{"too_big", "99999999999", std::nullopt},
                      PortCase{"above_16_bits", "65747", 65747}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowFixture, StopThenStartOnTheTypedPort) {
    BoxCloser boxes;
    // The held port is used only to learn a number that is free, then released so the server can
    // take it.
    HeldPort free;
    int typed = free.port();
    free.release();

    // The first press only stores the port, the second stops the server, and the third starts it
    // on the stored port.
    press(QString::number(typed));
    EXPECT_EQ(button()->text(), "Parar");
    EXPECT_EQ(server->listeningPort(), startPort) << "the typed port waits for the next start";

    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_FALSE(server->started());
    EXPECT_EQ(button()->text(), "Iniciar");
    EXPECT_EQ(window->windowTitle(), startedCaption()) << "a stop keeps the caption";

    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_TRUE(server->started());
    EXPECT_EQ(server->listeningPort(), typed);
    EXPECT_EQ(button()->text(), "Parar");
    EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(WindowFixture, StartOnAPortInUseShowsTheFailureAndKeepsIniciar) {
    BoxCloser boxes;
    HeldPort taken;
    // This uses up the first press, which only stores a port while the server runs, so that the
    // next click stops the server.
    press("0");
    QTest::mouseClick(button(), Qt::LeftButton); // stop
    ASSERT_FALSE(server->started());

    // This press stores the held port and starts the server on it. The box shows only the
    // listener's message, without the start-up heading.
    press(QString::number(taken.port()));
    QTest::qWait(20);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "ZeltaMobileServer");
    EXPECT_EQ(boxes.seen()[0].text, "Could not bind socket. Address and port are already in use.");
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(server->started());
    EXPECT_EQ(button()->text(), "Iniciar");
    EXPECT_EQ(server->port(), taken.port()) << "the typed number is stored before the start";
}

TEST_F(WindowFixture, LaidOutAsDesigned) {
    // The layout is designed at 96 dots per inch, and px scales it to the screen and rounds. At
    // 120 dpi the scale is 1.25, so a width of 439 becomes lround(548.75) = 549.
    const double scale = window->screen()->logicalDotsPerInch() / 96.0;
    auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    auto rect = [&](int l, int t, int w, int h) { return QRect(px(l), px(t), px(w), px(h)); };

    EXPECT_EQ(window->size(), QSize(px(439), px(108)));
    // Equal minimum and maximum sizes make the window unresizable.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
    auto flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());

    EXPECT_EQ(button()->geometry(), rect(8, 8, 87, 72));
    EXPECT_EQ(button()->text(), "Iniciar");
    EXPECT_EQ(button()->font().pointSize(), 12);
    EXPECT_TRUE(button()->font().bold());
    auto* host = child<QLineEdit>("Edt_SrvHostname");
    EXPECT_EQ(host->geometry(), rect(101, 20, 116, 21));
    EXPECT_EQ(host->text(), "localhost");
    EXPECT_EQ(portEdit()->geometry(), rect(101, 59, 116, 21));
    EXPECT_EQ(portEdit()->text(), "211");
    EXPECT_EQ(host->font().pointSize(), 8);
    // The negative tops place the pictures partly above the client area, as designed.
    EXPECT_EQ(child<QWidget>("img_pda")->geometry(), rect(242, -10, 98, 110));
    EXPECT_EQ(child<QWidget>("img_logo")->geometry(), rect(323, -17, 103, 122));
    EXPECT_EQ(child<QWidget>("StatusBar")->geometry(), rect(0, 89, 439, 19));

    // Tab order: host name, port, button.
    auto nextTabStop = [](QWidget* w) {
        // Walks the focus chain and skips every widget that takes no tab focus. The three checks
        // below together prove the stops form a closed cycle.
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    EXPECT_EQ(nextTabStop(host), portEdit());
    EXPECT_EQ(nextTabStop(portEdit()), button());
    EXPECT_EQ(nextTabStop(button()), host);

    // Each edit has its label just above it, and every label's text fits its width.
    for (auto* edit : {host, portEdit()}) {
        // Probes a point just inside the edit's left edge and a few scaled pixels above its top;
        // the label must cover that point and be the edit's buddy.
        auto* label = qobject_cast<QLabel*>(
            edit->parentWidget()->childAt(edit->x() + 2, edit->y() - px(3) - 2));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), edit);
        EXPECT_LE(label->geometry().bottom(), edit->y());
        // px(242) is the left edge of the device picture, so the labels must end before it.
        EXPECT_LT(label->geometry().right(), px(242)) << "clear of the pictures";
    }
    const std::map<QString, int> paneWidths = {
        {"IpCaptionPane", 18}, {"Lb_Pnl_IP", 287}, {"VersionCaptionPane", 40}, {"VersionPane", 94}};
    // A tolerance of one pixel allows for rounding when the widths are scaled.
    for (const auto& [name, width] : paneWidths)
        EXPECT_NEAR(child<QLabel>(name.toLatin1().constData())->width(), px(width), 1)
            << name.toStdString();
    // The font the layout is designed for; scripts/setup installs DejaVu Sans Condensed.
    const QFontInfo used(child<QLabel>("VersionCaptionPane")->font());
    // The clipping checks below assume the designed metrics, so a different fallback font fails
    // here with an install hint rather than with clipped captions.
    EXPECT_TRUE(used.family() == "Tahoma" || used.family() == "DejaVu Sans Condensed")
        << used.family().toStdString() << " instead of the designed font: install "
        << "fonts-dejavu-extra (scripts/setup)";
    for (auto* label : window->findChildren<QLabel*>()) {
        EXPECT_EQ(label->font().pointSize(), 8) << label->text().toStdString();
        if (label->objectName() == "Lb_Pnl_IP")
            continue; // the IP line may be cut at its end, never the captions
        // The text's width in the label's own font must fit the label's contents rect.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width())
            << label->text().toStdString() << " is clipped";
    }
    EXPECT_EQ(child<QLabel>("IpCaptionPane")->text(), "IP");
    EXPECT_TRUE(child<QLabel>("IpCaptionPane")->alignment() & Qt::AlignRight);
    EXPECT_EQ(child<QLabel>("VersionCaptionPane")->text(), QString::fromUtf8("Versão"));
    EXPECT_TRUE(child<QLabel>("VersionPane")->alignment() & Qt::AlignHCenter);
}

TEST_F(WindowFixture, ShowsTheProgramsFileVersion) {
    EXPECT_EQ(child<QLabel>("VersionPane")->text(), ZELTA_EXPECTED_VERSION);
}

TEST_F(WindowFixture, VersionNotAvailableWithoutVersionInformation) {
    ControlWindow::Options options;
    options.versionSource = ZELTA_TEST_EXECUTABLE; // tests carry no version information
    // Opens a second window on the test executable, which carries no version data; the fixture's
    // first window is dropped.
    open(options);
    EXPECT_EQ(child<QLabel>("VersionPane")->text(), "Value Not Available");
}

TEST_F(WindowFixture, FirstShowLoadsSettingsAndShowsTheLocalAddress) {
    // Settings load on the first show, so the address is filled by now, and the IP line is the
    // local address followed by " | ".
    EXPECT_FALSE(settings.current()->serverAddress.empty());
    EXPECT_EQ(ipLine(), QString::fromStdString(zelta::app::localIPv4Address() + " | "));
    EXPECT_EQ(window->formShowCount(), 1);
}

TEST_F(WindowFixture, IpLineWithoutANetworkAddress) {
    ControlWindow::Options options;
    options.watcher.localAddress = [] { return std::string(); };
    open(options);
    // With no local address the separator is still shown.
    EXPECT_EQ(ipLine(), " | ");
}

// Back from the tray (or shown again in any way): the settings are not read again and the IP
// line stays as the first show composed it.
TEST_F(WindowFixture, TrayDoubleClickRestoresWithoutASecondFirstShow) {
    // Only DoubleClick restores. The four other reasons leave the window hidden, and the
    // first-show count staying at 1 shows that nothing is loaded again.
    auto loaded = settings.current();
    auto line = ipLine();
    window->hide();
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context,
                        QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
        emit window->trayIcon().activated(reason);
        QTest::qWait(10);
        EXPECT_FALSE(window->isVisible()) << "only a double-click restores";
    }
    emit window->trayIcon().activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->formShowCount(), 1);
    EXPECT_EQ(settings.current(), loaded);
    EXPECT_EQ(ipLine(), line);
}

struct TrayWindowFixture : WindowFixture {
    std::unique_ptr<zelta::testing::NotificationArea> area;
    // A test notification area is started before the window, and the test waits until Qt reports a
    // tray, so the window can hide into it.
    void SetUp() override {
        area = std::make_unique<zelta::testing::NotificationArea>();
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
        open();
    }
    // The window goes before the notification area, the reverse of the order they were made in.
    void TearDown() override {
        window.reset();
        area.reset();
    }
};

TEST_F(TrayWindowFixture, MinimisingHidesIntoTheTrayAndDoubleClickBringsItBack) {
    auto loaded = settings.current();
    auto line = ipLine();
    window->showMinimized();
    // With a tray, minimising takes the window off the screen and the task bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }))
        << "the window leaves the screen and the task bar";

    emit window->trayIcon().activated(QSystemTrayIcon::Trigger);
    QTest::qWait(20);
    EXPECT_FALSE(window->isVisible()) << "a single click does nothing";

    emit window->trayIcon().activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->formShowCount(), 1);
    EXPECT_EQ(settings.current(), loaded) << "the settings are not read again";
    EXPECT_EQ(ipLine(), line);
}

TEST_F(WindowFixture, MinimisingWithoutANotificationAreaOnlyMinimises) {
    // Only without a tray: there, minimising must leave the window visible, or nothing could bring
    // it back.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    window->showMinimized();
    QTest::qWait(50);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(window->isVisible()) << "a hidden window could not be brought back";
}

TEST_F(WindowFixture, HostNameIsNotUsed) {
    // The host name is ignored. The listening port stays the same and the button only toggles.
    child<QLineEdit>("Edt_SrvHostname")->setText("elsewhere.example");
    press("211");
    EXPECT_EQ(server->listeningPort(), startPort);
    EXPECT_EQ(button()->text(), "Parar");
}

TEST_F(WindowFixture, ClosingTheWindowEndsTheProgram) {
    int closed = 0;
    zelta::app::ControlPanelEvents events;
    // The closed hook counts how often the panel reports the window's close, and exactly one
    // report is expected.
    events.closed = [&] { ++closed; };
    window->panel().setEvents(events);
    window->close();
    EXPECT_EQ(closed, 1);
}

TEST_F(WindowFixture, DestructionWritesTheHistory) {
    // Destroying a shown window writes the history file.
    window.reset();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "iphist.dat"));
}

// A window built but never shown leaves the earlier history byte for byte and loads no settings.
TEST(ControlWindow, NeverShownKeepsTheLastRunsHistory) {
    TempDir dir;
    dir.write("iphist.dat", "10.0.0.9\r\n");
    SharedSettings settings;
    {
        ControlWindow::Options options;
        options.watcher.historyFile = dir.path() / "iphist.dat";
        ControlWindow window(settings, options);
    }
    EXPECT_EQ(zelta::testing::readFile(dir.path() / "iphist.dat"), "10.0.0.9\r\n");
    EXPECT_TRUE(settings.current()->serverAddress.empty()) << "settings load on the first show";
}

} // namespace
