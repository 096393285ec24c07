// A full fetch of the demo's menu through dsEstoque (about 2,000 products of 106 fields,
// pictures included) as the JSON data packet a terminal receives, against reading the same rows
// straight through the firebird layer with nothing written. The difference is what the
// provider machinery and the packet writer cost.
//
// The demo database is made once into a temporary folder (demo/make-demo-db), or taken from
// ZELTA_BENCH_DB when that names an existing one.

#include "db/Queries.h"
#include "firebird/Attachment.h"
#include "session/DatabaseSettings.h"
#include "session/ProviderSet.h"
#include "session/ServerClass.h"
#include "session/ServerMethods.h"
#include "session/providers/SqlText.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace zelta;

class DemoDatabase {
public:
    DemoDatabase() {
        folder_ = fs::temp_directory_path() / ("zelta-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        if (const char* given = std::getenv("ZELTA_BENCH_DB"); given && fs::exists(given)) {
            path_ = given;
        } else {
            path_ = (folder_ / "demo.fdb").string();
            make();
        }
    }
    ~DemoDatabase() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    void make() {
        const std::string script = std::string(ZELTA_SOURCE_DIR) + "/demo/make-demo-db";
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(script.c_str(), script.c_str(), path_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            throw std::runtime_error("demo/make-demo-db failed for " + path_);
        }
    }

    fs::path folder_;
    std::string path_;
};

DemoDatabase& demo() {
    static DemoDatabase db;
    return db;
}

const server::MethodSpec& getRecordsSpec() {
    static const auto specs = session::providerOperations();
    for (const auto& spec : specs) {
        if (spec.name == "AS_GetRecords") {
            return spec;
        }
    }
    throw std::logic_error("AS_GetRecords missing");
}

void DsEstoqueFullFetchAsPacket(benchmark::State& state) {
    session::FixedDatabaseSettings settings({demo().path(), ""});
    session::SessionEnvironment env;
    env.settings = &settings;
    session::TServerMethods1 module(env);
    const json::value params =
        json::parse(R"([{"name":"NM","type":"string","direction":"input","value":"%"}])");
    std::int64_t rows = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        server::Arguments args{"dsEstoque", -1, nullptr, 1, "", params, nullptr};
        auto result = getRecordsSpec().invoke(module, args);
        rows += args[2].as_int64();
        bytes += result.json.size();
        benchmark::DoNotOptimize(result.json.data());
    }
    state.SetItemsProcessed(rows);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
    state.counters["packet_KiB"] =
        static_cast<double>(bytes) / 1024.0 / static_cast<double>(state.iterations());
}

void DsEstoqueRowsStraightFromTheDatabase(benchmark::State& state) {
    firebird::AttachmentParams params;
    params.database = demo().path();
    params.user = "DUZADAD";
    firebird::Attachment attachment(params);
    const auto& contract = db::queryContract("qEstoque");
    auto statement = attachment.prepare(session::providers::withPositionalMarkers(
        session::providers::statementText(contract.lines)));
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto cursor = statement.open({firebird::Value{std::string("%")}});
        while (auto row = cursor.next()) {
            benchmark::DoNotOptimize(row->data());
            ++rows;
        }
    }
    state.SetItemsProcessed(rows);
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

// The menu's name search as waiters type it, each pattern read whole: the accent-blind name
// comparison (range 1, what dsEstoque runs) against the case-blind one it replaced (range 0),
// in the same query otherwise. Every pattern scans the whole menu of about 2,000 products.
void MenuSearch(benchmark::State& state) {
    firebird::AttachmentParams params;
    params.database = demo().path();
    params.user = "DUZADAD";
    firebird::Attachment attachment(params);
    const auto& contract = db::queryContract("qEstoque");
    auto lines = contract.lines;
    if (state.range(0) == 0) {
        for (auto& line : lines)
            if (line.find(":NM") != std::string::npos)
                line = "   and upper( NOME ) like upper( :NM )";
    }
    auto statement = attachment.prepare(session::providers::withPositionalMarkers(
        session::providers::statementText(lines),
        session::providers::comparedMarkers(contract.params)));
    const char* patterns[] = {"%",     "%a%",   "%coca%",    "%cafe%",
                              "%pão%", "%PAO%", "%picanha%", "%suco de lim%",
                              "%x%",   "cerv%", "%frango%",  "%água%"};
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (const char* pattern : patterns) {
            auto cursor = statement.open({firebird::Value{std::string(pattern)}});
            while (auto row = cursor.next()) {
                benchmark::DoNotOptimize(row->data());
                ++rows;
            }
        }
    }
    state.SetItemsProcessed(rows);
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

BENCHMARK(MenuSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DsEstoqueRowsStraightFromTheDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DsEstoqueFullFetchAsPacket)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
