// The real program under the test run's display: it listens on port 211 before its window
// shows, fails start-up with status 1 when the port is taken, and ends with status 0 when
// its window is closed (the way a window manager closes it) while terminals are connected.
// Port 211 is privileged: these tests run as root (as CI does) or skip.

#include "TempDir.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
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

    std::optional<Window> visibleWindow(const std::string& title) {
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && name(children[i]) == title)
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

    void start() {
        pid_ = fork();
        if (pid_ == 0) {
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
        return (box = desktop.visibleWindow("Application Error")).has_value();
    })) << "the start-up failure is shown to the operator";
    EXPECT_FALSE(desktop.visibleWindow("ZeltaMobileServer")) << "the control window never shows";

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
    ASSERT_TRUE(waitUntil(
        [&] { return (window = desktop.visibleWindow("ZeltaMobileServer")).has_value(); }));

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
          "Server stopped", "ZeltaMobileServer ending with exit status 0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    EXPECT_EQ(log.find("pw-never-logged"), std::string::npos) << log;
    EXPECT_EQ(log.find("10.0.0.77"), std::string::npos) << log;
}

TEST_F(ProgramTest, TerminationSignalShutsDownCleanly) {
    if (portBusy)
        GTEST_SKIP() << "another program holds port 211";
    Program program;
    program.start();
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindow("ZeltaMobileServer").has_value(); }));
    auto terminal = connectToProgram();
    ASSERT_GE(terminal.fd(), 0);

    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(terminal.closedByPeer());
    EXPECT_TRUE(fs::exists(program.workDir() / "iphist.dat"));
}

} // namespace
