// Serves a fresh embedded database with the real session class on a free port and runs a
// command against it, for tests written in other languages (the Python client, the terminal
// guide's transcript):
//
//     serve-test-database (--demo | --small) [--loopback-per-address] -- COMMAND ARG...
//
// The command finds the server at 127.0.0.1 and the port in ZELTA_TEST_PORT.
// --loopback-per-address: this machine's connections count toward the bound per address, as a
// device's on the network do (so that a test can meet it from 127.0.0.1); the command finds
// ZELTA_TEST_LOOPBACK_PER_ADDRESS=1. The database and
// the server live as long as the command runs; the exit status is the command's.

#include "tests/reliability/LiveServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: serve-test-database (--demo | --small) [--loopback-per-address] -- "
                 "COMMAND ARG...\n";
    return 2;
}

// Runs `argv` with ZELTA_TEST_PORT set and waits for it; returns its exit status.
int runCommand(std::vector<char*> argv, std::uint16_t port, bool loopbackPerAddress) {
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        // The command gets the standard streams only: a copy of the database file, which the
        // embedded engine opens without close-on-exec, would keep the engine's lock on it.
        closefrom(3);
        setenv("ZELTA_TEST_PORT", std::to_string(port).c_str(), 1);
        if (loopbackPerAddress)
            setenv("ZELTA_TEST_LOOPBACK_PER_ADDRESS", "1", 1);
        execvp(argv[0], argv.data());
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::cerr << argv[0] << " ended by signal " << WTERMSIG(status) << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using zelta::test::Seed;
    if (argc < 4)
        return usage();
    const std::string seedName = argv[1];
    if (seedName != "--demo" && seedName != "--small")
        return usage();
    zelta::server::ContainerOptions options;
    int command = 3;
    if (std::string(argv[2]) == "--loopback-per-address") {
        options.loopbackCountsPerAddress = true;
        ++command;
    }
    if (command >= argc || std::string(argv[command - 1]) != "--")
        return usage();
    try {
        zelta::reliability::LiveServer server(
            zelta::test::TestDatabase::embedded(seedName == "--demo" ? Seed::Demo : Seed::Small),
            options);
        const int status = runCommand(std::vector<char*>(argv + command, argv + argc),
                                      server.port(), options.loopbackCountsPerAddress);
        for (const auto& complaint : server.window().complaints())
            std::cerr << "the server asked the operator: " << complaint << "\n";
        return status;
    } catch (const std::exception& error) {
        std::cerr << "serve-test-database: " << error.what() << "\n";
        return 1;
    }
}
