#pragma once
// Private network namespaces for tests that cut a terminal's network: the server in one, each
// terminal in its own, joined by a veth pair. Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN) and
// the `ip` command of iproute2.
//
// A socket belongs to the namespace of the thread that made it, for its whole life: make it
// inside(), use it from anywhere. Threads started inside inherit the namespace.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelta::reliability {

class NetworkNamespace {
public:
    // A new namespace with nothing in it (not even lo up). Throws std::system_error.
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // Why this process cannot make namespaces, or nothing when it can.
    static std::optional<std::string> unavailableReason();

    // Runs `work` on the calling thread inside the namespace, then returns the thread to the
    // namespace it came from.
    template <class Work> auto inside(Work&& work) -> decltype(work()) {
        Entered entered(*this);
        return work();
    }

    // Runs a command inside; throws with its output when it fails.
    void run(const std::vector<std::string>& command);

    // The namespace as a path other programs can open (for `ip link ... netns PATH`).
    std::string path() const;

private:
    class Entered {
    public:
        explicit Entered(const NetworkNamespace& target);
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        int previous_;
    };
    int fd_;
};

// A veth pair between `server` and `terminal` with an IPv4 /30 on each end, both up.
// cut() takes the terminal's end down: from then on no packet passes either way, as when a
// handheld's radio goes dead.
class VethLink {
public:
    // `subnet` 1 to 250 picks 10.77.<subnet>.0/30; the names are unique per subnet.
    VethLink(NetworkNamespace& server, NetworkNamespace& terminal, int subnet);

    const std::string& serverAddress() const { return serverAddress_; }
    const std::string& terminalAddress() const { return terminalAddress_; }
    void cut();

private:
    NetworkNamespace& terminal_;
    std::string terminalName_;
    std::string serverAddress_;
    std::string terminalAddress_;
};

} // namespace zelta::reliability
