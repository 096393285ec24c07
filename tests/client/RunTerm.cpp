#include "RunTerm.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zelta::client::test {

namespace {

// A temporary file, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& content = {}) {
        char name[] = "/tmp/zelta-term-test-XXXXXX";
        int fd = ::mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        ::close(fd);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    std::string read() const {
        std::ostringstream s;
        s << std::ifstream(path_, std::ios::binary).rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

} // namespace

TermResult runTerm(const std::vector<std::string>& args, const std::string& input) {
    TempFile in(input), out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.path().c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
    // Nothing else of this process: the embedded engine's database file is open without
    // close-on-exec while a session is attached, and a copy kept by zelta-term would keep the
    // engine's lock on it, so that the session this very zelta-term opens cannot attach.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> all{ZELTA_TERM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("could not start " + all[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.read(), err.read()};
}

} // namespace zelta::client::test
