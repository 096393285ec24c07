// What the operator's log costs the thread that reports an event: a session's error reply
// and a terminal's connect and disconnect. The line is formatted and handed to the log's own
// thread, which writes the file; the caller never waits for the disk.

#include "app/EventLog.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace zelta;
namespace fs = std::filesystem;

// A log file in a folder of its own, removed after the benchmark.
class ScratchLog {
public:
    ScratchLog()
        : folder_(fs::temp_directory_path() /
                  ("zelta-log-bench-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        fs::create_directories(folder_);
    }
    ~ScratchLog() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path file() const { return folder_ / "ZeltaMobileServer.log"; }

private:
    fs::path folder_;
};

app::EventLogOptions fileOnly() {
    app::EventLogOptions options;
    options.toStandardError = false;
    return options;
}

void ErrorReplyLogged(benchmark::State& state) {
    ScratchLog scratch;
    app::EventLog log(scratch.file(), nullptr, fileOnly());
    const std::string peer = "192.168.0.31:50122";
    for (auto _ : state)
        log.errorReplied(peer, "TServerMethods1.Insert_Mt", -32000,
                         "Tabela não encontrada: a mesa *** não está aberta");
}
BENCHMARK(ErrorReplyLogged);

void TerminalConnectedAndDisconnectedLogged(benchmark::State& state) {
    ScratchLog scratch;
    app::EventLog log(scratch.file(), nullptr, fileOnly());
    const std::string peer = "192.168.0.31:50122";
    for (auto _ : state) {
        log.terminalConnected(peer);
        log.terminalDisconnected(peer, std::chrono::milliseconds(202'200), 48);
    }
}
BENCHMARK(TerminalConnectedAndDisconnectedLogged);

} // namespace
