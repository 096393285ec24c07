/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls of a callback on a thread of its own.
 * prepareProcess() blocks the three signals in the calling thread; threads made afterwards inherit
 * that mask, and the signalfd receives only signals that are blocked rather than delivered to a
 * default action. The thread polls the signalfd and an eventfd, calls the callback once for each
 * wake that brought signals and records the last signal's name; destruction writes the eventfd and
 * joins the thread.
 */
#include "platform/TerminationRequests.h"

#include <atomic>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace zelta::platform {

namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// Owns a file descriptor, throws with `what` when given a negative one, and closes it when
// destroyed.
class Descriptor {
public:
    explicit Descriptor(int fd, const char* what) : fd_(fd) {
        if (fd_ < 0)
            throw std::runtime_error(what);
    }
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// The signals are taken from a signalfd, which needs no handler and no global state; the
// eventfd wakes the thread to end.
struct TerminationRequests::Impl {
    // Members are built in declaration order, so `set` exists before the signalfd that reads it,
    // and the thread starts last, once both descriptors are open.
    explicit Impl(std::function<void()> onRequest)
        : onRequest(std::move(onRequest)), signals(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC),
                                                   "Cannot watch the termination signals"),
          stop(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "Cannot watch the termination signals"),
          thread([this] { run(); }) {}

    ~Impl() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop.get(), &one, sizeof one);
        thread.join();
    }

    void run() {
        for (;;) {
            pollfd fds[2] = {{signals.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue; // EINTR
            if (fds[1].revents)
                return;
            signalfd_siginfo info{};
            bool received = false;
            // The signalfd is non-blocking, so reading until less than a whole record comes back
            // drains every pending signal; several arriving together give one call of onRequest.
            while (::read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                received = true;
                last = signalName(static_cast<int>(info.ssi_signo));
            }
            if (received)
                onRequest();
        }
    }

    std::function<void()> onRequest;
    std::atomic<const char*> last{""};
    const sigset_t set = terminationSet();
    Descriptor signals;
    Descriptor stop;
    std::thread thread;
};

void TerminationRequests::prepareProcess() {
    auto set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationRequests::TerminationRequests(std::function<void()> onRequest)
    : impl_(std::make_unique<Impl>(std::move(onRequest))) {}

TerminationRequests::~TerminationRequests() = default;

const char* TerminationRequests::lastRequest() const noexcept {
    return impl_->last.load();
}

} // namespace zelta::platform
