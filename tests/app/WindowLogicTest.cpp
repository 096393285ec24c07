// The control window's logic and the hand-over of the sessions' requests, without a toolkit or
// a display: a view that records what it is told, and an event loop the test turns by hand.
// The same behaviour with the real windows: ControlWindowTest and UiHandOverTest (Qt), and
// the installed program under Wine (scripts/test-windows).

#include "app/ControlPanel.h"
#include "app/UiHandOver.h"
#include "server/ServerContainer.h"

#include "StartedServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zelta::app::BoxIcon;
using zelta::app::ControlPanel;
using zelta::app::IconClick;
using zelta::app::SharedSettings;
using zelta::app::UiHandOver;
using zelta::server::ServerContainer;
using zelta::testing::TempDir;

// The event loop, turned by the test: wakes from any thread are remembered, and turn() runs
// the woken functions on the test's thread.
class TestUiThread final : public zelta::app::UiThread {
public:
    // Each hand-over or watcher gets its own Wakeup. Destroying the Wakeup removes it from woken_,
    // so turn() is not left holding a function that no longer exists.
    std::unique_ptr<zelta::app::UiWakeup> wakeup(std::function<void()> onUiThread) override {
        return std::make_unique<Wakeup>(*this, std::move(onUiThread));
    }
    // Runs what was woken until nothing is; returns how many functions ran.
    int turn() {
        int ran = 0;
        // Each round copies the woken set under the lock and then runs it with the lock released.
        // A function that wakes again, or a box that calls turn() from inside, therefore lands in
        // the next round instead of deadlocking. Rounds stop once nothing is woken, or after 1000
        // rounds if wakes keep renewing themselves.
        for (int round = 0; round < 1000; ++round) {
            std::vector<std::function<void()>*> due;
            {
                std::lock_guard lock(mutex_);
                // The order within a round follows the pointer order of the set, not the order in
                // which the wakes came.
                for (auto* w : woken_)
                    due.push_back(&w->onUiThread);
                woken_.clear();
            }
            if (due.empty())
                break;
            for (auto* f : due) {
                (*f)();
                ++ran;
            }
        }
        return ran;
    }

private:
    struct Wakeup final : zelta::app::UiWakeup {
        Wakeup(TestUiThread& t, std::function<void()> f) : thread(t), onUiThread(std::move(f)) {}
        ~Wakeup() override {
            std::lock_guard lock(thread.mutex_);
            thread.woken_.erase(this);
        }
        void wake() override {
            std::lock_guard lock(thread.mutex_);
            // woken_ is a set, so several wakes before a turn run the function only once.
            thread.woken_.insert(this);
        }
        TestUiThread& thread;
        std::function<void()> onUiThread;
    };
    std::mutex mutex_;
    std::set<Wakeup*> woken_;
};

// One box as the panel or hand-over asked the view to show it.
struct Box {
    std::string title;
    BoxIcon icon;
    std::string text;
};

// Stores whatever the panel sets, so tests read the view's state directly. portText() hands back
// whatever a test put in port, which starts as "211".
class RecordingView final : public zelta::app::ControlView {
public:
    std::string caption, button, port = "211", ipLine, version;
    std::vector<Box> boxes;
    // Called from inside showBox, standing for the time a modal box is open. A test uses it to
    // look at the state then or to turn the loop as the box's own loop would.
    std::function<void(const Box&)> whileBoxOpen;
    // The panel consults this before hiding the window on minimise.
    bool iconShown = true;
    int hides = 0, restores = 0;

    void setCaption(const std::string& c) override { caption = c; }
    void setButtonCaption(const std::string& c) override { button = c; }
    std::string portText() const override { return port; }
    void setIpLine(const std::string& l) override { ipLine = l; }
    void setVersion(const std::string& v) override { version = v; }
    void showBox(const std::string& title, BoxIcon icon, const std::string& text) override {
        boxes.push_back({title, icon, text});
        if (whileBoxOpen)
            whileBoxOpen(boxes.back());
    }
    bool notificationIconShown() const override { return iconShown; }
    void hideIntoNotificationArea() override { ++hides; }
    void restoreToForeground() override { ++restores; }
};

using zelta::testing::startedServer;

// A port another program listens on.
struct HeldPort {
    boost::asio::io_context io;
    // Bound to port 0, so the system picks a free port, which stays taken for as long as the
    // object lives.
    boost::asio::ip::tcp::acceptor acceptor{
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(), 0)};
    int port() const { return acceptor.local_endpoint().port(); }
};

struct PanelFixture : ::testing::Test {
    TempDir dir;
    TestUiThread ui;
    RecordingView view;
    SharedSettings settings;
    // Already started with port 0. listeningPort() is the port actually bound, while port() stays
    // 0 until a press stores a number (see the FirstPress cases).
    std::unique_ptr<ServerContainer> server = startedServer();
    std::uint16_t startPort = server->listeningPort();
    std::string localAddress = "10.1.2.3";
    std::vector<std::string> errorsLogged;
    int closed = 0, settingsLoaded = 0;
    std::unique_ptr<ControlPanel> panel;

    // The default one-hour interval keeps the watcher's periodic check from firing during a test;
    // the address tests pass 1 ms. versionSource names a file that does not exist, which gives
    // "Value Not Available".
    void open(std::chrono::milliseconds interval = 1h) {
        ControlPanel::Options options;
        options.watcher.historyFile = dir.path() / "iphist.dat";
        options.watcher.localAddress = [this] { return localAddress; };
        options.watcher.interval = interval;
        options.versionSource = dir.path() / "no-program.exe";
        // Assigning to panel destroys the panel made by an earlier open(), so a test can reopen
        // with other options.
        panel = std::make_unique<ControlPanel>(view, ui, settings, options);
        panel->attachServer(server.get());
        zelta::app::ControlPanelEvents events;
        events.closed = [this] { ++closed; };
        events.settingsLoaded = [this] { ++settingsLoaded; };
        events.errorShown = [this](const std::string& text) { errorsLogged.push_back(text); };
        panel->setEvents(events);
    }
    void SetUp() override { open(); }
    // Sets the text portText() will return, then presses the button.
    void press(const std::string& portText) {
        view.port = portText;
        panel->buttonPressed();
    }
    // Only meaningful after shown(), since that loads the settings the database path comes from.
    std::string startedCaption() {
        return "ZeltaMobileServer - " + settings.current()->databasePath;
    }
};

// Before the first show, the settings are not loaded and the IP line is still empty.
TEST_F(PanelFixture, CreatedWithTheFirstCaptionsAndNoVersion) {
    EXPECT_EQ(view.caption, "ZeltaMobileServer");
    EXPECT_EQ(view.button, "Iniciar");
    EXPECT_EQ(view.version, "Value Not Available");
    EXPECT_EQ(view.ipLine, "") << "empty until the first show";
    EXPECT_TRUE(settings.current()->serverAddress.empty()) << "settings load on the first show";
}

struct PortCase {
    const char* name;
    std::string text;
    // When empty, the text is rejected with an error box and nothing changes.
    std::optional<std::int32_t> port; // none: not an integer
};

class PortTextPress : public PanelFixture, public ::testing::WithParamInterface<PortCase> {};

// The first press after start-up: the server already runs, so a valid port is only stored.
TEST_P(PortTextPress, FirstPress) {
    const auto& c = GetParam();
    panel->shown();
    press(c.text);
    EXPECT_TRUE(server->started());
    EXPECT_EQ(server->listeningPort(), startPort) << "the running server is not restarted";
    // A valid number is stored as the server's port. Because the server already runs, the button
    // moves to Parar and the caption gains the database path, with no restart.
    if (c.port) {
        EXPECT_TRUE(view.boxes.empty());
        EXPECT_EQ(server->port(), *c.port);
        EXPECT_EQ(view.button, "Parar");
        EXPECT_EQ(view.caption, startedCaption());
    } else {
        ASSERT_EQ(view.boxes.size(), 1u);
        const auto text = "'" + c.text + "' is not a valid integer value.";
        EXPECT_EQ(view.boxes[0].title, "ZeltaMobileServer");
        EXPECT_EQ(view.boxes[0].text, text);
        EXPECT_EQ(view.boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(errorsLogged, std::vector<std::string>{text});
        EXPECT_EQ(server->port(), 0) << "nothing changes";
        EXPECT_EQ(view.button, "Iniciar");
        EXPECT_EQ(view.caption, "ZeltaMobileServer");
    }
}

// "$D3" is read as hex: 13×16+3 = 211. "0x10" gives 16. A trailing space, full-width digits and a
// number beyond 32 bits are rejected. 65747 is accepted as is, even though it is above 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortTextPress,
    ::testing::Values(PortCase{"plain", "211", 211}, PortCase{"leading_spaces", " 211", 211},
                      PortCase{"trailing_space", "211 ", std::nullopt},
                      PortCase{"dollar_hex", "$D3", 211}, PortCase{"c_hex", "0x10", 16},
                      PortCase{"empty", "", std::nullopt}, PortCase{"letters", "abc", std::nullopt},
                      PortCase{"not_ascii", "２１１", std::nullopt},
                      PortCase{"too_big", "99999999999", std::nullopt},
                      PortCase{"above_16_bits", "65747", 65747}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelFixture, StopThenStartOnTheTypedPortAndAFailedStartKeepsIniciar) {
    panel->shown();
    int typed;
    {
        // Held only inside this scope, so the port is free again when the next start binds it.
        HeldPort free;
        typed = free.port();
    }
    press(std::to_string(typed));
    EXPECT_EQ(view.button, "Parar");
    EXPECT_EQ(server->listeningPort(), startPort) << "the typed port waits for the next start";

    // The button says Parar, so this press stops the server.
    panel->buttonPressed();
    EXPECT_FALSE(server->started());
    EXPECT_EQ(view.button, "Iniciar");
    EXPECT_EQ(view.caption, startedCaption()) << "a stop keeps the caption";

    panel->buttonPressed();
    EXPECT_TRUE(server->started());
    EXPECT_EQ(server->listeningPort(), typed);
    EXPECT_EQ(view.button, "Parar");
    EXPECT_TRUE(view.boxes.empty());

    // taken holds its port until the test ends, so the start below cannot bind it.
    HeldPort taken;
    panel->buttonPressed(); // stop
    // Stands for a caption written by someone else. A failed start must leave it alone.
    view.caption = "a session's caption";
    press(std::to_string(taken.port()));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].title, "ZeltaMobileServer");
    EXPECT_EQ(view.boxes[0].text, "Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(server->started());
    EXPECT_EQ(view.button, "Iniciar");
    EXPECT_EQ(view.caption, "a session's caption") << "the last writer keeps the caption";
    EXPECT_EQ(server->port(), taken.port()) << "the typed number is stored before the start";
}

TEST_F(PanelFixture, ThePressDecidesByTheCaptionNotByTheServer) {
    panel->shown();
    // Stores 211 and leaves the button on Parar while the server runs.
    press("211");
    server->stop(); // stopped behind the window's back: the button still says Parar
    panel->buttonPressed();
    EXPECT_EQ(view.button, "Iniciar");
    EXPECT_FALSE(server->started()) << "Parar stops, it never starts";
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(PanelFixture, WithoutAServerThePressFailsInABox) {
    // With no server attached, a press reports the failure in a box and the button stays Iniciar.
    panel->attachServer(nullptr);
    panel->buttonPressed();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.button, "Iniciar");
}

TEST_F(PanelFixture, OnlyTheFirstShowLoadsTheSettingsAndComposesTheIpLine) {
    panel->shown();
    EXPECT_EQ(settingsLoaded, 1);
    EXPECT_FALSE(settings.current()->serverAddress.empty());
    // Before any watcher check, the line is the local address followed by " | " and nothing more.
    EXPECT_EQ(view.ipLine, "10.1.2.3 | ") << "no check has run before the event loop";
    auto loaded = settings.current();

    localAddress = "10.9.9.9";
    // A later show reloads nothing and recomposes nothing: the settings object, the IP line and
    // formShowCount all stay as the first show left them.
    panel->shown(); // back from the notification area
    EXPECT_EQ(settingsLoaded, 1);
    EXPECT_EQ(settings.current(), loaded);
    EXPECT_EQ(view.ipLine, "10.1.2.3 | ") << "never refreshed";
    EXPECT_EQ(panel->formShowCount(), 1);
}

// The watcher's checks run on the UI thread: what the first show finds depends on whether one
// ran before it.
struct IpLineCase {
    const char* name;
    std::string address;
    // Whether the test waits for a watcher check to reach the UI thread before the first show.
    bool checkFirst;
    std::string line;
};

class IpLine : public PanelFixture, public ::testing::WithParamInterface<IpLineCase> {};

TEST_P(IpLine, ComposedAtTheFirstShow) {
    const auto& c = GetParam();
    localAddress = c.address;
    // Replaces the panel with one whose watcher checks every millisecond. localAddress is set
    // first so that the new watcher reads the case's address.
    open(1ms);
    if (c.checkFirst) {
        // The check's result only arrives through ui, so the loop is turned up to 2000 times, 1 ms
        // apart, until the watcher reports the address.
        for (int i = 0; i < 2000 && panel->addressWatcher().currentIP() != c.address; ++i) {
            ui.turn();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(panel->addressWatcher().currentIP(), c.address);
    }
    panel->shown();
    EXPECT_EQ(view.ipLine, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IpLine,
    ::testing::Values(IpLineCase{"no_address", "", false, " | "},
                      IpLineCase{"before_any_check", "10.1.2.3", false, "10.1.2.3 | "},
                      IpLineCase{"online", "10.1.2.3", true, "10.1.2.3 | 10.1.2.3 | com InterNet"},
                      IpLineCase{"loopback_is_offline", "127.0.0.1", true,
                                 "127.0.0.1 | 127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClickCase {
    IconClick click;
    int restores;
};

class IconClicks : public PanelFixture, public ::testing::WithParamInterface<ClickCase> {};

// Minimising hides the window (iconShown is true), then one kind of click on the icon is tried.
TEST_P(IconClicks, OnlyADoubleClickRestores) {
    panel->shown();
    panel->minimised();
    panel->iconClicked(GetParam().click);
    EXPECT_EQ(view.restores, GetParam().restores);
    EXPECT_EQ(panel->formShowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, IconClicks,
                         ::testing::Values(ClickCase{IconClick::Double, 1},
                                           ClickCase{IconClick::Single, 0},
                                           ClickCase{IconClick::Context, 0},
                                           ClickCase{IconClick::Middle, 0},
                                           ClickCase{IconClick::Other, 0}));

TEST_F(PanelFixture, MinimisingHidesOnlyWhereTheIconCanBringItBack) {
    // The view reports the notification icon as shown, so this minimise hides the window.
    panel->minimised();
    EXPECT_EQ(view.hides, 1);
    view.iconShown = false;
    panel->minimised();
    EXPECT_EQ(view.hides, 1) << "a hidden window could not be brought back";
}

TEST_F(PanelFixture, ClosingEndsTheProgram) {
    panel->closeRequested();
    EXPECT_EQ(closed, 1);
}

// A panel that was never shown leaves the history file as it was. A shown panel that saw the
// address go online rewrites it with that address and CRLF.
TEST_F(PanelFixture, HistoryWrittenOnlyByAWindowThatWasShown) {
    dir.write("iphist.dat", "10.0.0.9\r\n");
    panel.reset();
    EXPECT_EQ(zelta::testing::readFile(dir.path() / "iphist.dat"), "10.0.0.9\r\n");

    open(1ms);
    panel->shown();
    // Wait until a watcher check has run on the UI thread and found the address online.
    for (int i = 0; i < 2000 && !panel->addressWatcher().isOnline(); ++i) {
        ui.turn();
        std::this_thread::sleep_for(1ms);
    }
    panel.reset();
    EXPECT_EQ(zelta::testing::readFile(dir.path() / "iphist.dat"), "10.1.2.3\r\n");
}

// A period is added only when the last character sorts above '.' (0x2E). ')' is 0x29, so "(x)"
// stays as it is, a text already ending in '.' gets no second one, and empty text stays empty.
TEST(FinalPeriod, OnlyAfterCharactersAboveThePeriod) {
    using zelta::app::withFinalPeriod;
    EXPECT_EQ(withFinalPeriod("in use."), "in use.");
    EXPECT_EQ(withFinalPeriod("value"), "value.");
    EXPECT_EQ(withFinalPeriod("(x)"), "(x)");
    EXPECT_EQ(withFinalPeriod("não"), "não.");
    EXPECT_EQ(withFinalPeriod("ação"), "ação.") << "a character beyond ASCII sorts above";
    EXPECT_EQ(withFinalPeriod(""), "");
}

// The hand-over, with the panel's window as its target.
struct HandOverFixture : PanelFixture {
    int terminations = 0;
    std::unique_ptr<UiHandOver> handOver;
    std::vector<std::string> logged;
    // The hand-over is built after the panel, because its target is the panel's view. The events
    // log each box as "title: text" and each terminate request.
    void SetUp() override {
        PanelFixture::SetUp();
        handOver =
            std::make_unique<UiHandOver>(ui, panel->handOverTarget([this] { ++terminations; }));
        zelta::app::HandOverEvents events;
        events.messageShown = [this](const std::string& title, const std::string& text) {
            logged.push_back(title + ": " + text);
        };
        events.terminateRequested = [this] { logged.push_back("terminate"); };
        handOver->setEvents(events);
    }
};

// A session's guard: a box, then a terminate request. Nothing runs before begin() and the
// loop's next pass; the request waits for the box (whose own loop delivers more wakes, which
// must not start a second round); nothing queued behind the terminate request is carried out.
TEST_F(HandOverFixture, InOrderTerminateWaitsForTheBoxAndEndsTheQueue) {
    // The session only queues and returns, without waiting for the UI thread.
    std::thread session([this] {
        handOver->setCaption("ZeltaMobileServer -> one");
        handOver->showMessage("Erro", BoxIcon::Error, "Arquivo de dados não pôde ser localizado!");
        handOver->setCaption("two");
        handOver->requestTerminate();
        handOver->showMessage("late", BoxIcon::None, "never shown");
    });
    session.join();
    // Requests made before begin() stay queued even when the loop turns.
    ui.turn();
    EXPECT_EQ(view.caption, "ZeltaMobileServer") << "nothing before begin()";

    std::string captionWhileOpen;
    int terminationsWhileOpen = -1;
    // Stands for the modal box's nested loop: it queues another caption and turns the loop inside
    // showBox. The caption seen there stays "one" and no termination has run yet, showing that the
    // nested turn did not start a second round.
    view.whileBoxOpen = [&](const Box&) {
        handOver->setCaption("queued while the box is open");
        ui.turn(); // the box's own event loop
        captionWhileOpen = view.caption;
        terminationsWhileOpen = terminations;
    };
    handOver->begin();
    EXPECT_TRUE(view.boxes.empty()) << "begin() leaves the work to the loop";
    // This turn shows the box and sets "two", then terminates. The "late" box and the caption
    // queued while the box was open come after the terminate request and are dropped.
    ui.turn();

    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].title, "Erro");
    EXPECT_EQ(view.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(captionWhileOpen, "ZeltaMobileServer -> one");
    EXPECT_EQ(terminationsWhileOpen, 0);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(view.caption, "two") << "the caption queued behind the terminate request is dropped";
    // The log holds only what was carried out: the box and the terminate request, with no "late".
    EXPECT_EQ(logged, (std::vector<std::string>{"Erro: Arquivo de dados não pôde ser localizado!",
                                                "terminate"}));
}

// Four threads queue 50 boxes each while the test turns the loop, so boxes are shown while others
// are still arriving.
TEST_F(HandOverFixture, SeveralThreadsEachInTheirOrder) {
    handOver->begin();
    std::vector<std::thread> sessions;
    for (int t = 0; t < 4; ++t)
        sessions.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i)
                handOver->showMessage(std::to_string(t), BoxIcon::None, std::to_string(i));
        });
    for (int i = 0; i < 100; ++i)
        ui.turn(); // the loop runs while the sessions queue
    for (auto& s : sessions)
        s.join();
    ui.turn();
    // Boxes that come faster than they are closed merge ("and 12 more"): each thread's boxes
    // still come in its order, and every message is shown or counted.
    std::map<std::string, int> last;
    std::map<std::string, int> accounted;
    // Each box's text starts with a message number, and a merged box ends with "\n\nand N more".
    // For example, "7\n\nand 12 more" accounts for 13 messages. more + 6 skips the six characters
    // of "\n\nand ".
    for (const auto& box : view.boxes) {
        const int n = std::stoi(box.text);
        // Within one thread's title, the numbers shown must strictly rise.
        EXPECT_GT(n, last.contains(box.title) ? last[box.title] : -1) << "thread " << box.title;
        last[box.title] = n;
        accounted[box.title] += 1;
        if (const auto more = box.text.find("\n\nand "); more != std::string::npos)
            accounted[box.title] += std::stoi(box.text.substr(more + 6));
    }
    // Every thread shows up, and its boxes plus the counted merges add up to all 50 of its
    // messages.
    ASSERT_EQ(accounted.size(), 4u);
    for (const auto& [thread, count] : accounted)
        EXPECT_EQ(count, 50) << "thread " << thread;
}

// After end(), requests are dropped: the caption stays the panel's first one and no termination
// runs.
TEST_F(HandOverFixture, NothingCarriedOutOnceTheProgramEnds) {
    handOver->begin();
    handOver->end();
    handOver->setCaption("after the end");
    handOver->requestTerminate();
    ui.turn();
    EXPECT_EQ(view.caption, "ZeltaMobileServer");
    EXPECT_EQ(terminations, 0);
}

} // namespace
