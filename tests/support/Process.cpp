#include "tests/support/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace zelta::test {

namespace {

class Pipe {
public:
    // Close-on-exec: the write end must reach only the child's standard output. A copy kept by
    // another process (a daemon the child starts, a child of another thread) would keep the
    // reader waiting for an end that never comes.
    Pipe() {
        if (pipe2(fds_, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() { closeFd(fds_[0]); }
    void closeWrite() { closeFd(fds_[1]); }

private:
    static void closeFd(int& fd) {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }
    int fds_[2] = {-1, -1};
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv) {
    Pipe output;
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), output.write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output.write(), STDERR_FILENO);
    posix_spawn_file_actions_addclose(actions.get(), output.read());
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Nothing else of this process either: the embedded engine opens a database file without
    // close-on-exec, and a child holding a copy holds the engine's lock on it for its whole
    // life, so that this process cannot attach that database again meanwhile.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Firebird's own tools load Firebird's own client, whatever client library the tests run
    // with (LD_LIBRARY_PATH: the one with Firebird 2.5's entry points only).
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            environment.push_back(*e);
    environment.push_back(nullptr);
    pid_t pid = 0;
    const int rc =
        posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environment.data());
    if (rc != 0)
        throw std::runtime_error("Cannot run " + argv[0] + ": " + std::strerror(rc));
    output.closeWrite();

    ProcessResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output.read(), buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace zelta::test
