/*
 * Makes private network namespaces by unsharing on a short-lived thread and keeping a descriptor
 * to the result. Entered moves the calling thread into a namespace with setns and moves it back in
 * its destructor. That is how inside() and run() execute work and ip commands there. path()
 * exposes the descriptor to other processes, which VethLink needs to put one end of a veth pair
 * straight into the terminal's namespace.
 */
#include "tests/reliability/NetworkNamespace.h"

#include "tests/support/Process.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zelta::reliability {

namespace {

// errno has to be read straight after the failing call, before anything else can change it.
std::system_error systemError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

int openCurrent() {
    // Namespaces belong to threads, so thread-self names the calling thread's namespace, where
    // /proc/self would name the main thread's.
    const int fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw systemError("open /proc/thread-self/ns/net");
    return fd;
}

} // namespace

NetworkNamespace::NetworkNamespace() : fd_(-1) {
    // A thread of its own leaves the namespace and ends; the descriptor keeps the namespace.
    int error = 0;
    // The thread's writes to error and fd_ are visible after join(). fd_ stays -1 on any failure,
    // which the check below relies on.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            error = errno;
            return;
        }
        try {
            fd_ = openCurrent();
        } catch (const std::system_error& e) {
            error = e.code().value();
        }
    }).join();
    if (fd_ < 0)
        throw std::system_error(error, std::generic_category(), "unshare(CLONE_NEWNET)");
}

NetworkNamespace::~NetworkNamespace() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<std::string> NetworkNamespace::unavailableReason() {
    if (::geteuid() != 0)
        return "Network namespaces need root (CI runs as root).";
    try {
        NetworkNamespace probe;
    } catch (const std::system_error& e) {
        return std::string("This machine refuses a network namespace: ") + e.what();
    }
    return std::nullopt;
}

// previous_ is opened before the switch so the destructor can return to it.
NetworkNamespace::Entered::Entered(const NetworkNamespace& target) : previous_(openCurrent()) {
    if (::setns(target.fd_, CLONE_NEWNET) != 0) {
        // The error is built before close() so close cannot overwrite errno. previous_ is closed
        // here because no destructor runs after a throwing constructor.
        const auto error = systemError("setns");
        ::close(previous_);
        throw error;
    }
}

NetworkNamespace::Entered::~Entered() {
    // Back where the thread was; failing that, the thread would serve in the wrong network.
    if (::setns(previous_, CLONE_NEWNET) != 0)
        std::terminate();
    ::close(previous_);
}

void NetworkNamespace::run(const std::vector<std::string>& command) {
    const auto result = inside([&] { return test::runProcess(command); });
    if (result.exitCode != 0) {
        std::string line;
        for (const auto& word : command)
            line += (line.empty() ? "" : " ") + word;
        throw std::runtime_error(
            line + " failed (" + std::to_string(result.exitCode) + "): " + result.output +
            (result.exitCode == 127 ? " (scripts/setup installs iproute2)" : ""));
    }
}

std::string NetworkNamespace::path() const {
    // For example, pid 4242 and fd 7 give "/proc/4242/fd/7", which stays valid only while this
    // object holds the descriptor.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

VethLink::VethLink(NetworkNamespace& server, NetworkNamespace& terminal, int subnet)
    : terminal_(terminal), terminalName_("zt" + std::to_string(subnet)),
      serverAddress_("10.77." + std::to_string(subnet) + ".1"),
      terminalAddress_("10.77." + std::to_string(subnet) + ".2") {
    const std::string serverName = "zs" + std::to_string(subnet);
    // The pair is made inside the server namespace and its peer is moved into the terminal
    // namespace at once, so the peer can only be configured from there.
    server.run({"ip", "link", "add", serverName, "type", "veth", "peer", "name", terminalName_,
                "netns", terminal.path()});
    server.run({"ip", "address", "add", serverAddress_ + "/30", "dev", serverName});
    server.run({"ip", "link", "set", serverName, "up"});
    terminal.run({"ip", "address", "add", terminalAddress_ + "/30", "dev", terminalName_});
    terminal.run({"ip", "link", "set", terminalName_, "up"});
}

void VethLink::cut() {
    terminal_.run({"ip", "link", "set", terminalName_, "down"});
}

} // namespace zelta::reliability
