// The real program under the test run's display: it listens on port 211 before its window
// shows, fails start-up with status 1 when the port is taken, and ends with status 0 when
// its window is closed (the way a window manager closes it) or it gets SIGTERM, also while
// fifty terminals are calling, and when a session met the settings before the first show.
// Port 211 is privileged: these tests run as root (as CI does) or skip. Every instance of the
// program listens on it: run them one at a time, or each in a network namespace of its own.

#include "TempDir.h"
#include "server/ReplyJournal.h"
#include "tests/support/TestDatabase.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zelta::testing::readFile;
using zelta::testing::TempDir;
namespace fs = std::filesystem;

constexpr int programPort = 211;

template <class F> bool waitUntil(F condition, std::chrono::milliseconds limit = 30s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// The top-level windows on the display, found by title, closed as a window manager would.
class Desktop {
public:
    // A virtual display resets when its last client leaves and refuses connections meanwhile.
    Desktop() {
        waitUntil([this] { return (display_ = XOpenDisplay(nullptr)) != nullptr; }, 10s);
    }
    ~Desktop() {
        if (display_)
            XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    // Only a window of the given process counts: the window of a program that has just ended
    // may still be on the display for a moment, under the same title.
    std::optional<Window> visibleWindow(const std::string& title, pid_t owner) {
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && name(children[i]) == title &&
                pid(children[i]) == owner)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    std::string name(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0,
                               1024, False, XInternAtom(display_, "UTF8_STRING", False), &type,
                               &format, &items, &after, &data) == Success &&
            data) {
            text.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        return text;
    }

    // The process that made the window, as the toolkit records it (_NET_WM_PID); 0 if unknown.
    pid_t pid(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t owner = 0;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            if (items == 1 && format == 32)
                owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return owner;
    }

    Display* display_ = nullptr;
};

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }

    static Socket connectLocal(int port) {
        Socket s(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return Socket();
        timeval timeout{20, 0};
        setsockopt(s.fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return s;
    }

    // Binds the IPv4 wildcard address; the errno of the failure otherwise.
    static std::pair<Socket, int> listenOn(int port) {
        Socket s(socket(AF_INET, SOCK_STREAM, 0));
        int yes = 1;
        setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (bind(s.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(s.fd_, 4) != 0)
            return {Socket(), errno};
        return {std::move(s), 0};
    }

    std::string readLine() {
        std::string line;
        char c;
        while (recv(fd_, &c, 1, 0) == 1 && c != '\n')
            line += c;
        return line;
    }

    bool sendAll(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            auto n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // True once the server has closed the connection.
    bool closedByPeer() {
        char buffer[256];
        for (;;) {
            auto n = recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false; // timed out
        }
    }

private:
    int fd_;
};

// A copy of the program in a folder of its own, run from another working directory.
class Program {
public:
    explicit Program(const std::string& configIni = {}) {
        program_ = programDir_.path() / "ZeltaMobileServer";
        fs::copy_file(ZELTA_PROGRAM, program_);
        if (!configIni.empty())
            programDir_.write("Config.ini", configIni);
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Also again after it ended: the same folder, Config.ini and files beside it.
    void start() {
        exited_ = false;
        pid_ = fork();
        if (pid_ == 0) {
            // Nothing of the test's but the standard streams: a copy of a database file that
            // this process's embedded engine has open (without close-on-exec) would keep the
            // engine's lock on it, and the program could not attach.
            closefrom(3);
            if (chdir(workDir_.path().c_str()) != 0)
                _exit(126);
            execl(program_.c_str(), program_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // The exit status, or -1 while it runs after the time limit.
    int waitForExit(std::chrono::milliseconds limit = 60s) {
        int status = 0;
        bool done = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!done)
            return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Makes Config.ini a named pipe: the first show, which reads it, waits until
    // releaseSettings() writes it, while the server already listens.
    void holdSettings() {
        auto file = programDir_.path() / "Config.ini";
        fs::remove(file);
        if (mkfifo(file.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make a named pipe");
    }
    // Writes the held Config.ini once the program reads it; false if it never does.
    bool releaseSettings(const std::string& configIni) {
        auto file = programDir_.path() / "Config.ini";
        int fd = -1;
        if (!waitUntil([&] { return (fd = open(file.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }))
            return false;
        bool written =
            write(fd, configIni.data(), configIni.size()) == static_cast<ssize_t>(configIni.size());
        ::close(fd);
        return written;
    }

    pid_t pid() const { return pid_; }
    const fs::path& workDir() const { return workDir_.path(); }
    const fs::path& programDir() const { return programDir_.path(); }

private:
    TempDir programDir_;
    TempDir workDir_;
    fs::path program_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

struct ProgramTest : ::testing::Test {
    Desktop desktop;

    void SetUp() override {
        if (!desktop.open())
            GTEST_SKIP() << "no display: run under xvfb-run (scripts/test does)";
        auto [probe, error] = Socket::listenOn(programPort);
        if (error == EACCES)
            GTEST_SKIP() << "port 211 is privileged: run as root or give the test binary "
                            "CAP_NET_BIND_SERVICE";
        portBusy = error == EADDRINUSE;
    }
    bool portBusy = false;
};

// The window found by its title may still be the one of a program that is ending, so the
// connection is retried until this program answers.
Socket connectToProgram() {
    Socket socket = Socket::connectLocal(programPort);
    waitUntil(
        [&] {
            if (socket.fd() < 0)
                socket = Socket::connectLocal(programPort);
            return socket.fd() >= 0;
        },
        10s);
    return socket;
}

TEST_F(ProgramTest, PortTakenAtStartUpEndsWithStatusOne) {
    auto [holder, error] = Socket::listenOn(programPort);
    ASSERT_TRUE(error == 0 || portBusy) << std::strerror(error);

    Program program;
    program.start();
    std::optional<Window> box;
    ASSERT_TRUE(waitUntil([&] {
        return (box = desktop.visibleWindow("Application Error", program.pid())).has_value();
    })) << "the start-up failure is shown to the operator";
    EXPECT_FALSE(desktop.visibleWindow("ZeltaMobileServer", program.pid()))
        << "the control window never shows";

    desktop.close(*box); // the operator closes the box
    EXPECT_EQ(program.waitForExit(), 1);
    EXPECT_FALSE(fs::exists(program.workDir() / "iphist.dat"));
    const std::string log = readFile(program.programDir() / "ZeltaMobileServer.log");
    EXPECT_NE(log.find("Start-up failed while starting the server: Could not bind socket. "
                       "Address and port are already in use."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ending with exit status 1"), std::string::npos) << log;
}

TEST_F(ProgramTest, ClosingTheWindowWithTerminalsConnectedEndsWithStatusZero) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    Program program("[IPSERV]\r\nIP=127.0.0.1\r\nSERVIDOR=/nonexistent/zelta.fdb\r\n"
                    "SENHA=pw-never-logged\r\n");
    program.start();
    std::optional<Window> window;
    ASSERT_TRUE(waitUntil([&] {
        return (window = desktop.visibleWindow("ZeltaMobileServer", program.pid())).has_value();
    }));

    std::vector<Socket> terminals;
    for (int i = 0; i < 3; ++i) {
        terminals.push_back(connectToProgram());
        ASSERT_GE(terminals.back().fd(), 0) << "the server listens on port 211";
    }
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":["abc"]})"
        "\n";
    ASSERT_EQ(send(terminals[0].fd(), call.data(), call.size(), 0), ssize_t(call.size()));
    EXPECT_NE(terminals[0].readLine().find("abc - Port: 211"), std::string::npos);
    // The settings are loaded once the window shows: this call tries the database.
    const std::string attach = R"({"jsonrpc":"2.0","id":2,"method":"TServerMethods1.Ativa_PDA",)"
                               R"("params":[7,"10.0.0.77",1]})"
                               "\n";
    ASSERT_EQ(send(terminals[1].fd(), attach.data(), attach.size(), 0), ssize_t(attach.size()));
    EXPECT_NE(terminals[1].readLine().find("\"error\""), std::string::npos);

    desktop.close(*window);
    EXPECT_EQ(program.waitForExit(), 0);
    for (auto& terminal : terminals)
        EXPECT_TRUE(terminal.closedByPeer());
    EXPECT_TRUE(fs::exists(program.workDir() / "iphist.dat"))
        << "the address history lands in the working directory";
    EXPECT_FALSE(fs::exists(program.programDir() / "iphist.dat"));
    EXPECT_FALSE(Socket::connectLocal(programPort).fd() >= 0) << "nothing listens any more";

    // The log beside the program tells the story, without the password or the terminal's
    // values.
    const std::string log = readFile(program.programDir() / "ZeltaMobileServer.log");
    for (const char* line :
         {"starting (process", "Server started on port 211",
          "SERVIDOR=/nonexistent/zelta.fdb, SENHA set (not shown)",
          "Database attach failed: /nonexistent/zelta.fdb",
          "error reply to TServerMethods1.Ativa_PDA: -32000", "disconnected after",
          "Ending the program: the control window was closed", "Server stopped",
          "ZeltaMobileServer ending with exit status 0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    EXPECT_EQ(log.find("pw-never-logged"), std::string::npos) << log;
    EXPECT_EQ(log.find("10.0.0.77"), std::string::npos) << log;
}

TEST_F(ProgramTest, TerminationSignalShutsDownCleanly) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    Program program;
    program.start();
    ASSERT_TRUE(waitUntil(
        [&] { return desktop.visibleWindow("ZeltaMobileServer", program.pid()).has_value(); }));
    auto terminal = connectToProgram();
    ASSERT_GE(terminal.fd(), 0);

    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(terminal.closedByPeer());
    EXPECT_TRUE(fs::exists(program.workDir() / "iphist.dat"));
    // Without a Config.ini the log names the file it missed and the defaults taken, and it
    // says why the program ended.
    const std::string log = readFile(program.programDir() / "ZeltaMobileServer.log");
    for (const std::string& line :
         {"warning [" + std::to_string(program.pid()) + "] Settings file " +
              (program.programDir() / "Config.ini").string() +
              " not found: the defaults apply: IP=127.0.0.1, "
              "SERVIDOR=C:\\ZeltaCardel\\DB_ZeltaCardel.FDB, SENHA empty",
          std::string("Ending the program: the system asked it to end (SIGTERM)")})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

// The value of a line of /proc/PID/status or /proc/PID/limits that starts with `name`.
std::string procLine(pid_t pid, const char* file, const std::string& name) {
    const std::string text = readFile(fs::path("/proc") / std::to_string(pid) / file);
    const auto at = text.find(name);
    if (at == std::string::npos)
        return {};
    return text.substr(at + name.size(), text.find('\n', at) - at - name.size());
}

// A device holding a thousand idle connections, the program started at a desktop's default
// limit of 1,024 open files: the program raises its own limit, so every other terminal is
// still served, and within a second (a bound, not a timing).
TEST_F(ProgramTest, AThousandIdleConnectionsAtTheDesktopsFileLimitLockNobodyOut) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    constexpr int idle = 1010;
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 4096)
        GTEST_SKIP() << "the hard limit on open files (" << own.rlim_max << ") is too low";
    rlimit wanted = own;
    wanted.rlim_cur = std::max<rlim_t>(own.rlim_cur, 2 * idle + 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &wanted), 0);
    Program program;
    {
        rlimit desktop = wanted;
        desktop.rlim_cur = 1024; // what the program inherits
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
        program.start();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &wanted), 0);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return desktop.visibleWindow("ZeltaMobileServer", program.pid()).has_value(); }));
    std::vector<Socket> held;
    held.push_back(connectToProgram());
    ASSERT_GE(held.back().fd(), 0);
    for (int i = 1; i < idle; ++i) {
        held.push_back(Socket::connectLocal(programPort));
        ASSERT_GE(held.back().fd(), 0) << "connection " << i;
    }
    // Every idle connection has its session's thread before the bystander comes.
    ASSERT_TRUE(waitUntil(
        [&] { return std::atoi(procLine(program.pid(), "status", "Threads:").c_str()) > idle; },
        60s));
    const std::string limits = procLine(program.pid(), "limits", "Max open files");
    EXPECT_EQ(limits.find("1024 "), std::string::npos) << "the limit stayed: " << limits;

    const auto began = std::chrono::steady_clock::now();
    Socket bystander = Socket::connectLocal(programPort);
    ASSERT_GE(bystander.fd(), 0);
    ASSERT_TRUE(bystander.sendAll(
        R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":["abc"]})"
        "\n"));
    EXPECT_NE(bystander.readLine().find("abc - Port: 211"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);

    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(), 0);
}

// A session that opens its database connection before the first show meets empty settings:
// it hands over the "Erro" box and a terminate request before the event loop runs. Once the
// loop runs the box shows, and when the operator has closed it the program ends. The window
// reads Config.ini at its first show; here that file is a named pipe written only after the
// terminal's call has been answered, so the call always comes first.
TEST_F(ProgramTest, TerminateRequestedBeforeTheEventLoopEndsTheProgramAfterTheBox) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    std::signal(SIGPIPE, SIG_IGN);
    Program program;
    program.holdSettings();
    program.start();

    auto terminal = connectToProgram();
    ASSERT_GE(terminal.fd(), 0) << "the server listens before the window shows";
    ASSERT_TRUE(terminal.sendAll(
        R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.Ativa_PDA","params":[3,"10.0.0.3",1]})"
        "\n"));
    EXPECT_NE(terminal.readLine().find(R"("id":1)"), std::string::npos);
    EXPECT_FALSE(desktop.visibleWindow("ZeltaMobileServer", program.pid()))
        << "not shown before the settings";

    ASSERT_TRUE(
        program.releaseSettings("[IPSERV]\r\nIP=127.0.0.1\r\nSERVIDOR=/nonexistent/zelta.fdb\r\n"));
    std::optional<Window> box;
    ASSERT_TRUE(waitUntil([&] {
        return (box = desktop.visibleWindow("Erro", program.pid())).has_value();
    })) << "the session's box shows once the event loop runs";
    EXPECT_TRUE(desktop.visibleWindow("ZeltaMobileServer", program.pid()).has_value());
    EXPECT_EQ(program.waitForExit(1s), -1) << "the program waits for the operator";

    desktop.close(*box);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(terminal.closedByPeer());
    EXPECT_TRUE(fs::exists(program.workDir() / "iphist.dat"));
    const std::string log = readFile(program.programDir() / "ZeltaMobileServer.log");
    EXPECT_NE(log.find("Ending the program: a session asked it to end"), std::string::npos) << log;
}

// A handheld calls in a loop from before the program starts, as every one does after a power
// cut: its first calls land while the server listens and the settings are not loaded yet. They
// wait the few milliseconds until they are, and the program goes on: no box, no end. Five
// restarts, each with the real race.
TEST_F(ProgramTest, CallsWhileItStartsWaitForTheSettingsAndNeverEndIt) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    std::signal(SIGPIPE, SIG_IGN);
    Program program("[IPSERV]\r\nIP=127.0.0.1\r\nSERVIDOR=/nonexistent/zelta.fdb\r\n");
    for (int restart = 0; restart < 5; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        std::atomic<bool> stop = false;
        std::atomic<int> answered = 0;
        std::thread handheld([&] {
            while (!stop) {
                Socket t = Socket::connectLocal(programPort);
                if (t.fd() < 0) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                while (!stop &&
                       t.sendAll(R"({"jsonrpc":"2.0","id":1,"method":)"
                                 R"("TServerMethods1.Ativa_PDA","params":[3,"",0]})"
                                 "\n") &&
                       t.readLine().find(R"("id":1)") != std::string::npos) {
                    ++answered;
                    std::this_thread::sleep_for(10ms);
                }
            }
        });
        program.start();
        // Answered with the database's own error (there is no such file), once the settings
        // naming it have loaded.
        EXPECT_TRUE(waitUntil([&] { return answered >= 3; })) << "the calls are not answered";
        EXPECT_FALSE(desktop.visibleWindow("Erro", program.pid()).has_value());
        EXPECT_EQ(program.waitForExit(300ms), -1) << "the program ended";
        stop = true;
        handheld.join();
        kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.waitForExit(), 0);
    }
    const std::string log = readFile(program.programDir() / "ZeltaMobileServer.log");
    EXPECT_EQ(log.find("a session asked it to end"), std::string::npos) << log;
}

// Fifty terminals call at once, each pipelining rounds of EchoString, Insert_Mt and a provider
// read, when the program is told to end: it ends every session (the calls in flight run to
// their end), then the window, with status 0. Every item a terminal got a reply for is in the
// database with its print request, and no item is there without one.
enum class Ending { CloseWindow, TerminationSignal };

struct ProgramUnderLoad : ProgramTest, ::testing::WithParamInterface<Ending> {};

constexpr int loadTerminals = 50;
constexpr int loadRounds = 20; // per terminal and run: pipelined in one go
constexpr int loadRuns = 20;

class LoadTerminal {
public:
    LoadTerminal(int run, int index, std::int64_t table)
        : ip_("10.8." + std::to_string(run) + "." + std::to_string(index)), table_(table) {}

    const std::string& ip() const { return ip_; }
    int acknowledgedCount() const { return acknowledged_.load(); }
    const std::vector<std::string>& acknowledgedItems() const { return items_; }
    bool failed() const { return failed_.load(); }
    // What went wrong, once joined.
    const std::string& failure() const { return failure_; }
    bool closedByServer() const { return closedByServer_; }

    void start() {
        thread_ = std::thread([this] { callUntilClosed(); });
    }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::string remark(int round) const { return ip_ + "#" + std::to_string(round); }

    std::string requests() const {
        namespace json = boost::json;
        std::string lines;
        for (int round = 0; round < loadRounds; ++round) {
            const int id = round * 3;
            json::object echo{
                {"id", id}, {"method", "TServerMethods1.EchoString"}, {"params", json::array{ip_}}};
            json::object insert{
                {"id", id + 1},
                {"method", "TServerMethods1.Insert_Mt"},
                {"params", json::array{101, table_, "1", "Coca-Cola Lata", 1, remark(round), 101,
                                       "Maria da Silva", ip_, 0}}};
            json::object read{{"id", id + 2},
                              {"method", "TServerMethods1.AS_GetRecords"},
                              {"params", json::array{"dsEstoque", -1, 1, "", nullptr, nullptr}}};
            for (const auto& request : {echo, insert, read})
                lines += json::serialize(request) + "\n";
        }
        return lines;
    }

    void callUntilClosed() {
        Socket socket = connectToProgram();
        if (socket.fd() < 0)
            return fail("could not connect");
        // Fifty sessions share sixteen turns at the database: under a race detector on a busy
        // machine a terminal may wait longer than the usual 20 s for its next reply.
        timeval patience{90, 0};
        setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        // The server closes the connection when the program ends: what is not sent by then
        // stays unsent, as on a terminal.
        socket.sendAll(requests());
        std::string pending;
        char buffer[4096];
        for (;;) {
            auto n = recv(socket.fd(), buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                closedByServer_ = true;
                return;
            }
            if (n < 0)
                return fail("no reply and no end: " + std::string(std::strerror(errno)));
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                check(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }

    void check(const std::string& line) {
        boost::system::error_code ec;
        auto reply = boost::json::parse(line, ec);
        const auto* object = ec ? nullptr : reply.if_object();
        if (!object || !object->contains("id") || object->contains("error"))
            return fail("unexpected reply: " + line);
        const auto id = object->at("id").to_number<int>();
        const auto& result = object->at("result");
        switch (id % 3) {
        case 0:
            if (result != boost::json::value(ip_ + " - Port: 211"))
                fail("EchoString answered " + line);
            break;
        case 1:
            items_.push_back(remark(id / 3));
            ++acknowledged_;
            break;
        case 2:
            break;
        }
    }

    void fail(const std::string& what) {
        if (failure_.empty())
            failure_ = what;
        failed_ = true;
    }

    std::string ip_;
    std::int64_t table_;
    std::thread thread_;
    std::atomic<int> acknowledged_{0};
    std::vector<std::string> items_;
    std::string failure_;
    std::atomic<bool> failed_{false};
    bool closedByServer_ = false;
};

TEST_P(ProgramUnderLoad, EndsWithStatusZeroAndLosesNoAcknowledgedItem) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    auto db = zelta::test::TestDatabase::embedded(zelta::test::Seed::Small);
    const std::int64_t table = 1; // the seed's open table "10"

    for (int run = 0; run < loadRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Program program("[IPSERV]\r\nIP=127.0.0.1\r\nSERVIDOR=" + db.path() + "\r\n");
        program.start();
        std::optional<Window> window;
        // Forty start-ups beside the rest of the suite: a busy machine may take its time.
        ASSERT_TRUE(waitUntil(
            [&] {
                return (window = desktop.visibleWindow("ZeltaMobileServer", program.pid()))
                    .has_value();
            },
            90s));

        std::vector<std::unique_ptr<LoadTerminal>> terminals;
        for (int i = 0; i < loadTerminals; ++i) {
            terminals.push_back(std::make_unique<LoadTerminal>(run, i, table));
            terminals.back()->start();
        }
        // Every session is calling, with its database connection open.
        // Fifty first attachments at once: under a race detector on a busy machine they take
        // their time.
        bool allCalling = waitUntil(
            [&] {
                for (const auto& t : terminals)
                    if (t->acknowledgedCount() == 0 && !t->failed())
                        return false;
                return true;
            },
            120s);

        if (GetParam() == Ending::CloseWindow)
            desktop.close(*window);
        else
            kill(program.pid(), SIGTERM);
        const int status = program.waitForExit();
        for (auto& t : terminals)
            t->join();
        ASSERT_TRUE(allCalling) << "every terminal got an item in before the end";
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(fs::exists(program.workDir() / "iphist.dat"));

        std::map<std::string, std::set<std::string>> items;
        for (const auto& row : db.query("select IP, OBS from MESAS_ITENS where IP starting with ?",
                                        {"10.8." + std::to_string(run) + "."}))
            items[std::get<std::string>(row[0])].insert(std::get<std::string>(row[1]));
        std::map<std::string, std::int64_t> prints;
        for (const auto& row :
             db.query("select IP, count(*) from PDA_PRINT where IP starting with ? group by IP",
                      {"10.8." + std::to_string(run) + "."}))
            prints[std::get<std::string>(row[0])] = std::get<std::int64_t>(row[1]);
        for (const auto& t : terminals) {
            SCOPED_TRACE(t->ip());
            EXPECT_EQ(t->failure(), "");
            EXPECT_TRUE(t->closedByServer());
            const auto& stored = items[t->ip()];
            for (const auto& item : t->acknowledgedItems())
                EXPECT_TRUE(stored.count(item)) << item << " was acknowledged but is missing";
            EXPECT_EQ(prints[t->ip()], static_cast<std::int64_t>(stored.size()))
                << "each item has its print request";
        }
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Ending, ProgramUnderLoad,
                         ::testing::Values(Ending::CloseWindow, Ending::TerminationSignal),
                         [](const auto& info) {
                             return info.param == Ending::CloseWindow ? "CloseWindow"
                                                                      : "TerminationSignal";
                         });

// Retries after the program was killed (SIGKILL) and started again on the same database and
// folder, whose journal keeps the replies of keyed calls: no item is added twice and none
// acknowledged is lost. A retry whose first call may or may not have taken effect is answered
// "outcome unknown" (-32001), never run again, and the table shows the item once or not at all.

namespace json = boost::json;

std::string keyedInsert(int id, const std::string& key, const std::string& ip) {
    json::object request{{"jsonrpc", "2.0"},
                         {"id", id},
                         {"method", "TServerMethods1.Insert_Mt"},
                         {"params", json::array{1, 1, "129", "Coca-Cola Lata 350ml", 1, key, 101,
                                                "Maria da Silva", ip, 0}},
                         {"idempotencyKey", key}};
    return json::serialize(request) + "\n";
}

// The reply to a keyed Insert_Mt: done (its result), outcome unknown, or anything else.
enum class Answer { Done, Unknown, Other, NoReply };

Answer answerOf(const std::string& line) {
    if (line.empty())
        return Answer::NoReply;
    boost::system::error_code ec;
    const json::value reply = json::parse(line, ec);
    const json::object* o = ec ? nullptr : reply.if_object();
    if (o && o->contains("result"))
        return Answer::Done;
    if (o && o->contains("error") && o->at("error").at("code") == -32001 &&
        o->at("error").at("data") == json::value(json::object{{"outcome", "unknown"}}))
        return Answer::Unknown;
    return Answer::Other;
}

// Items whose remark (the key) starts with `prefix`, counted by remark.
std::map<std::string, std::int64_t> itemsByRemark(const zelta::test::TestDatabase& db,
                                                  const std::string& prefix) {
    std::map<std::string, std::int64_t> items;
    for (const auto& row :
         db.query("select OBS, count(*) from MESAS_ITENS where OBS starting with ? group by OBS",
                  {prefix}))
        items[std::get<std::string>(row[0])] = std::get<std::int64_t>(row[1]);
    return items;
}

// The program answers before its window first shows, but reads Config.ini (and so learns its
// database) only then.
bool settingsLoaded(Desktop& desktop, const Program& program) {
    return waitUntil(
        [&] { return desktop.visibleWindow("ZeltaMobileServer", program.pid()).has_value(); }, 90s);
}

// A terminal adding items one after another, each with a key of its own, until its connection
// ends: what was acknowledged, and the key sent last without a reply.
class KeyedTerminal {
public:
    KeyedTerminal(std::string prefix, std::string ip)
        : prefix_(std::move(prefix)), ip_(std::move(ip)) {}
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    int acknowledgedCount() const { return acknowledgedCount_.load(); }
    const std::vector<std::string>& acknowledged() const { return acknowledged_; }
    const std::string& pending() const { return pending_; }
    const std::string& failure() const { return failure_; }
    const std::string& ip() const { return ip_; }

private:
    void run() {
        Socket socket = connectToProgram();
        // Bounded: a terminal that is never stopped still ends, and all of them, from one
        // address, stay within the 1,000 keys kept per address.
        for (int n = 0; n < 40 && socket.fd() >= 0; ++n) {
            const std::string key = prefix_ + std::to_string(n);
            pending_ = key;
            if (!socket.sendAll(keyedInsert(n, key, ip_)))
                return;
            const std::string line = socket.readLine();
            const Answer answer = answerOf(line);
            if (answer == Answer::NoReply)
                return;
            if (answer != Answer::Done) {
                failure_ = "unexpected reply: " + line;
                return;
            }
            pending_.clear();
            acknowledged_.push_back(key);
            ++acknowledgedCount_;
        }
    }

    std::string prefix_, ip_;
    std::thread thread_;
    std::vector<std::string> acknowledged_;
    std::atomic<int> acknowledgedCount_{0};
    std::string pending_;
    std::string failure_;
};

TEST_F(ProgramTest, RetriesAfterKillsUnderLoadAddNoItemTwiceAndLoseNone) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    auto db = zelta::test::TestDatabase::embedded(zelta::test::Seed::Demo);
    Program program("[IPSERV]\r\nIP=127.0.0.1\r\nSERVIDOR=" + db.path() + "\r\n");
    std::random_device seed;
    const unsigned seedValue = seed();
    SCOPED_TRACE("random seed " + std::to_string(seedValue));
    std::mt19937 random(seedValue);
    constexpr int rounds = 5, terminals = 4;
    // Each key sent, with what the terminal finally learnt of it.
    std::map<std::string, Answer> learnt;
    program.start();
    ASSERT_TRUE(settingsLoaded(desktop, program));
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<KeyedTerminal>> load;
        for (int t = 0; t < terminals; ++t) {
            load.push_back(std::make_unique<KeyedTerminal>(
                "kill-" + std::to_string(round) + "-" + std::to_string(t) + "-",
                "10.9." + std::to_string(round) + "." + std::to_string(t)));
            load.back()->start();
        }
        const bool calling = waitUntil(
            [&] {
                return std::all_of(load.begin(), load.end(),
                                   [](const auto& t) { return t->acknowledgedCount() > 0; });
            },
            120s);
        // Killed at a moment of the load's own choosing: in a call, between calls, while a
        // claim or a reply is written, while the database commits.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 600)(random)));
        kill(program.pid(), SIGKILL);
        EXPECT_EQ(program.waitForExit(), 128 + SIGKILL);
        for (auto& t : load)
            t->join();
        std::string failures;
        for (const auto& t : load)
            failures += t->failure().empty() ? "" : t->ip() + ": " + t->failure() + "\n";
        ASSERT_TRUE(calling) << "every terminal got an item in before the kill\n" << failures;

        // Started again on the same database and journal, every terminal retries its last
        // key: the one without a reply, else its last acknowledged one.
        program.start();
        ASSERT_TRUE(settingsLoaded(desktop, program));
        for (const auto& t : load) {
            SCOPED_TRACE(t->ip());
            EXPECT_EQ(t->failure(), "");
            for (const auto& key : t->acknowledged())
                learnt[key] = Answer::Done;
            const std::string key = t->pending().empty() ? t->acknowledged().back() : t->pending();
            Socket socket = connectToProgram();
            ASSERT_GE(socket.fd(), 0);
            ASSERT_TRUE(socket.sendAll(keyedInsert(1, key, t->ip())));
            const Answer answer = answerOf(socket.readLine());
            EXPECT_TRUE(answer == Answer::Done ||
                        (answer == Answer::Unknown && key == t->pending()))
                << key;
            learnt[key] = answer;
        }
    }
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(), 0);

    const auto items = itemsByRemark(db, "kill-");
    std::size_t unknown = 0;
    for (const auto& [key, answer] : learnt) {
        const auto found = items.find(key);
        const std::int64_t count = found == items.end() ? 0 : found->second;
        if (answer == Answer::Done)
            EXPECT_EQ(count, 1) << key << " was acknowledged: it is there once";
        else
            EXPECT_LE(count, 1) << key << ": outcome unknown, there once or not at all";
        unknown += answer == Answer::Unknown ? 1 : 0;
    }
    for (const auto& [key, count] : items)
        EXPECT_TRUE(learnt.count(key)) << key << " is there, but no terminal sent it";
    RecordProperty("outcomeUnknown", static_cast<int>(unknown));
}

// The exact point: after the database committed the item and before its reply was recorded.
// A debugger stops the program where the reply record is written and kills it there.
TEST_F(ProgramTest, AKillBetweenTheCommitAndTheReplysRecordIsAnsweredOutcomeUnknown) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    if (std::system("command -v gdb >/dev/null") != 0)
        GTEST_SKIP() << "gdb is missing: scripts/setup installs it";
    auto db = zelta::test::TestDatabase::embedded(zelta::test::Seed::Demo);
    Program program("[IPSERV]\r\nIP=127.0.0.1\r\nSERVIDOR=" + db.path() + "\r\n");
    const fs::path journal = program.programDir() / "ZeltaMobileServer.replies";
    program.start();
    ASSERT_TRUE(settingsLoaded(desktop, program));
    {
        Socket socket = connectToProgram();
        ASSERT_TRUE(socket.sendAll(keyedInsert(1, "exact-warm", "10.9.9.1")));
        ASSERT_EQ(answerOf(socket.readLine()), Answer::Done);
    }

    // The debugger stops at the next two journal records, the claim's and the reply's, and
    // kills the program at the second.
    const fs::path debuggerOutput = program.workDir() / "gdb.out";
    const pid_t debugger = fork();
    if (debugger == 0) {
        const int out = ::open(debuggerOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        closefrom(3);
        const std::string pid = std::to_string(program.pid());
        execlp("gdb", "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex",
               "handle all nostop noprint pass", "-ex", "break zelta::server::ReplyJournal::append",
               "-ex", "continue", "-ex", "continue", "-ex", "kill", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(debuggerOutput).find("Breakpoint 1 at") != std::string::npos; }, 60s))
        << readFile(debuggerOutput);
    {
        Socket socket = connectToProgram();
        ASSERT_TRUE(socket.sendAll(keyedInsert(2, "exact-1", "10.9.9.1")));
        EXPECT_EQ(socket.readLine(), "") << "no reply: the program was killed first";
    }
    EXPECT_EQ(program.waitForExit(), 128 + SIGKILL) << readFile(debuggerOutput);
    kill(debugger, SIGKILL); // done by now, unless it failed
    waitpid(debugger, nullptr, 0);

    std::vector<zelta::server::JournalRecord::Type> recorded;
    zelta::server::ReplyJournal::read(journal, [&](zelta::server::JournalRecord&& r) {
        if (r.key == "exact-1")
            recorded.push_back(r.type);
    });
    EXPECT_EQ(recorded, std::vector{zelta::server::JournalRecord::Type::Claim})
        << "the claim is recorded, the reply is not";
    EXPECT_EQ(itemsByRemark(db, "exact-1")["exact-1"], 1) << "the item was committed";

    program.start();
    ASSERT_TRUE(settingsLoaded(desktop, program));
    for (int retry = 0; retry < 2; ++retry) {
        Socket socket = connectToProgram();
        ASSERT_TRUE(socket.sendAll(keyedInsert(3, "exact-1", "10.9.9.1")));
        EXPECT_EQ(answerOf(socket.readLine()), Answer::Unknown) << "never run again";
    }
    {
        Socket socket = connectToProgram();
        ASSERT_TRUE(socket.sendAll(keyedInsert(4, "exact-warm", "10.9.9.1")));
        EXPECT_EQ(answerOf(socket.readLine()), Answer::Done) << "the kept reply";
    }
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(), 0);
    const auto items = itemsByRemark(db, "exact-");
    EXPECT_EQ(items, (std::map<std::string, std::int64_t>{{"exact-1", 1}, {"exact-warm", 1}}));
    const std::string log = readFile(program.programDir() / "ZeltaMobileServer.log");
    EXPECT_NE(log.find("keys read back from " + journal.string() +
                       " (1 of calls whose outcome is unknown)"),
              std::string::npos)
        << log;
}

} // namespace
