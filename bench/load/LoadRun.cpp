#include "bench/load/LoadRun.h"

#include "bench/load/ResidentMemory.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace zelta::bench {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);

// Counts terminals down to zero; the measuring thread waits for it, for a while at most.
class Countdown {
public:
    explicit Countdown(std::size_t count) : left_(count) {}
    void done() {
        std::lock_guard lock(mutex_);
        if (left_ > 0 && --left_ == 0)
            zero_.notify_all();
    }
    bool wait(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        return zero_.wait_until(lock, until, [&] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable zero_;
    std::size_t left_;
};

struct TerminalOutcome {
    std::array<LatencyLog, stepCount> steps;
    Ledger ledger;
    std::uint64_t rounds = 0;
    bool connected = false;
    bool ready = false;
    bool broken = false;
    std::string problem;
};

// One simulated terminal: a connection and its waiter's flow. Its coroutines run on its own
// strand, one at a time.
struct Terminal {
    Terminal(asio::io_context& io, const LoadOptions& o, int index, const TableSet* tables)
        : socket(asio::make_strand(io)), flow(o.mix, o.run, index, tables) {
        flow.keyInserts(o.keyed);
    }
    tcp::socket socket;
    WaiterFlow flow;
    std::string input; // bytes read past the last whole line
    std::int64_t nextId = 1;
    TerminalOutcome out;
};

std::size_t slot(Step step) {
    return static_cast<std::size_t>(step);
}

asio::awaitable<std::string> readLine(Terminal& t) {
    auto [ec, n] =
        co_await asio::async_read_until(t.socket, asio::dynamic_buffer(t.input), '\n', noThrow);
    if (ec)
        throw std::runtime_error(ec == asio::error::eof ? "The server closed the connection."
                                                        : "Connection broken: " + ec.message());
    std::string line = t.input.substr(0, n - 1);
    t.input.erase(0, n);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    co_return line;
}

asio::awaitable<void> send(Terminal& t, const std::string& bytes) {
    auto [ec, n] = co_await asio::async_write(t.socket, asio::buffer(bytes), noThrow);
    if (ec)
        throw std::runtime_error("Connection broken: " + ec.message());
}

// One call and its reply, before the measured rounds.
asio::awaitable<void> exchange(Terminal& t, WaiterFlow::Call call) {
    const std::int64_t id = t.nextId++;
    co_await send(t, call.line + "\n");
    const std::string reply = co_await readLine(t);
    if (!t.flow.onReply(call, id, reply))
        throw std::runtime_error(std::string(stepName(call.step)) +
                                 " failed while the terminal set up: " + reply.substr(0, 300));
}

// What all terminals share while they run.
struct Shared {
    const LoadOptions& options;
    Clock::time_point begin; // written before the rounds are started
    std::atomic<std::uint64_t> answered{0};
};

// Connects, and opens the run's tables given to this terminal.
asio::awaitable<void> setUp(Terminal& t, tcp::endpoint server, TableSet& tables,
                            std::vector<std::size_t> toOpen, Countdown& ready) {
    try {
        auto [ec] = co_await t.socket.async_connect(server, noThrow);
        if (ec)
            throw std::runtime_error("Could not connect: " + ec.message());
        t.socket.set_option(tcp::no_delay(true));
        t.out.connected = true;
        // The waiter logs in at the start of the shift: the session's attachment is made
        // here, not in the measured rounds.
        if (t.flow.usesDatabase())
            co_await exchange(t, t.flow.call(Step::Funcionarios, t.nextId));
        for (std::size_t index : toOpen) {
            co_await exchange(t, t.flow.openTable(tables[index].label, t.nextId));
            co_await exchange(t, t.flow.call(Step::Mesas, t.nextId));
            tables[index].key = t.flow.currentTable();
        }
        if (t.flow.needsTable()) { // the mix opens its tables itself: the first one now
            co_await exchange(t, t.flow.call(Step::CriaMC, t.nextId));
            co_await exchange(t, t.flow.call(Step::Mesas, t.nextId));
        }
        t.out.ready = true;
    } catch (const std::exception& e) {
        t.out.problem = e.what();
    }
    ready.done();
}

// The rounds: up to `depth` calls in flight, each new batch sent with one write.
asio::awaitable<void> runCalls(Terminal& t, Shared& shared, Countdown& finished) {
    const LoadOptions& o = shared.options;
    const Clock::time_point deadline = shared.begin + o.duration;
    auto more = [&] {
        if (o.rounds > 0)
            return !(t.flow.atRoundStart() && t.flow.rounds() >= o.rounds);
        return Clock::now() < deadline;
    };
    struct InFlight {
        WaiterFlow::Call call;
        std::int64_t id;
        Clock::time_point sent;
    };
    std::deque<InFlight> inFlight;
    std::string batch;
    try {
        for (;;) {
            batch.clear();
            std::size_t fresh = 0;
            while (inFlight.size() < static_cast<std::size_t>(o.depth) && more()) {
                const std::int64_t id = t.nextId++;
                WaiterFlow::Call call = t.flow.next(id);
                batch += call.line;
                batch += '\n';
                inFlight.push_back({std::move(call), id, {}});
                ++fresh;
            }
            if (fresh > 0) {
                const Clock::time_point now = Clock::now();
                for (auto it = inFlight.end() - static_cast<std::ptrdiff_t>(fresh);
                     it != inFlight.end(); ++it)
                    it->sent = now;
                co_await send(t, batch);
            }
            if (inFlight.empty())
                break;
            const std::string reply = co_await readLine(t);
            const Clock::time_point now = Clock::now();
            InFlight& done = inFlight.front();
            LatencyLog& log = t.out.steps[slot(done.call.step)];
            log.add(now - done.sent);
            if (!t.flow.onReply(done.call, done.id, reply)) {
                log.addError();
                if (t.out.problem.empty())
                    t.out.problem =
                        std::string(stepName(done.call.step)) + ": " + reply.substr(0, 300);
            }
            shared.answered.fetch_add(1, std::memory_order_relaxed);
            inFlight.pop_front();
        }
    } catch (const std::exception& e) {
        t.out.broken = true;
        t.out.problem = e.what();
        for (const InFlight& lost : inFlight)
            t.flow.onLost(lost.call);
    }
    t.out.rounds = t.flow.rounds();
    finished.done();
}

// Closes every terminal's connection on its own strand, and waits until all are closed.
void closeAll(std::vector<std::unique_ptr<Terminal>>& terminals) {
    Countdown closed(terminals.size());
    for (auto& t : terminals)
        asio::post(t->socket.get_executor(), [&t = *t, &closed] {
            boost::system::error_code ignored;
            t.socket.shutdown(tcp::socket::shutdown_both, ignored);
            t.socket.close(ignored);
            closed.done();
        });
    closed.wait(Clock::time_point::max());
}

// Sessions end on the server's threads once their connections close, a thousand of them
// detaching through the Firebird server take seconds, and the server hands memory back when the
// last one has gone: the figure is taken once it has stopped falling (5 s within 1 %), 30 s at
// most.
std::optional<std::int64_t> settledResidentKiB(int pid) {
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    auto last = residentKiB(pid);
    for (auto stable = 0ms; stable < 5000ms && std::chrono::steady_clock::now() < giveUp;) {
        std::this_thread::sleep_for(500ms);
        const auto now = residentKiB(pid);
        if (!now || !last)
            return now;
        stable = *last - *now > *last / 100 ? 0ms : stable + 500ms;
        last = now;
    }
    return last;
}

} // namespace

LoadResult runLoad(const LoadOptions& o) {
    LoadResult result;
    result.kibBefore = residentKiB(o.serverPid);

    asio::io_context io;
    const tcp::endpoint server = *tcp::resolver(io).resolve(o.host, std::to_string(o.port)).begin();
    auto work = asio::make_work_guard(io);
    // Declared before the threads: they stop, and only then do the terminals go.
    std::vector<std::unique_ptr<Terminal>> terminals;
    std::vector<std::thread> threads;
    for (int i = 0; i < std::max(1, o.driverThreads); ++i)
        threads.emplace_back([&io] { io.run(); });
    struct Join {
        asio::io_context& io;
        std::vector<std::thread>& threads;
        ~Join() {
            io.stop();
            for (auto& t : threads)
                t.join();
        }
    } join{io, threads};

    // The run's tables, each opened by one terminal before the rounds.
    const bool usesTables =
        WaiterFlow(o.mix, o.run, 0).needsTable() && !WaiterFlow(o.mix, o.run, 0).opensTables();
    TableSet tables;
    if (usesTables)
        for (int k = 0; k < std::max(1, o.tables); ++k)
            tables.push_back({WaiterFlow::tableLabel(o.run, static_cast<std::size_t>(k)), 0});

    terminals.reserve(static_cast<std::size_t>(o.terminals));
    Countdown ready(static_cast<std::size_t>(o.terminals));
    for (int i = 0; i < o.terminals; ++i) {
        terminals.push_back(std::make_unique<Terminal>(io, o, i, usesTables ? &tables : nullptr));
        std::vector<std::size_t> toOpen;
        for (std::size_t k = static_cast<std::size_t>(i); k < tables.size();
             k += static_cast<std::size_t>(o.terminals))
            toOpen.push_back(k);
        Terminal& t = *terminals.back();
        asio::co_spawn(t.socket.get_executor(), setUp(t, server, tables, std::move(toOpen), ready),
                       asio::detached);
    }
    const Clock::time_point setUpBegin = Clock::now();
    if (!ready.wait(setUpBegin + o.timeout + std::chrono::seconds(600))) {
        closeAll(terminals); // a set-up that never ends: those terminals take no part
        ready.wait(Clock::time_point::max());
    }
    result.setUpSeconds = std::chrono::duration<double>(Clock::now() - setUpBegin).count();
    result.kibConnected = residentKiB(o.serverPid);

    Shared shared{o, Clock::now(), {}};
    Countdown finished(terminals.size());
    for (auto& t : terminals) {
        if (t->out.ready)
            asio::co_spawn(t->socket.get_executor(), runCalls(*t, shared, finished),
                           asio::detached);
        else
            finished.done();
    }

    // Memory while the calls run, four times a second.
    const Clock::time_point giveUp = shared.begin + o.duration + o.timeout;
    for (;;) {
        const auto next = Clock::now() + std::chrono::milliseconds(250);
        if (finished.wait(std::min(next, giveUp)) || Clock::now() >= giveUp)
            break;
        if (auto kib = residentKiB(o.serverPid))
            result.memory.push_back(
                {std::chrono::duration<double>(Clock::now() - shared.begin).count(),
                 shared.answered.load(std::memory_order_relaxed), *kib});
    }
    if (!finished.wait(Clock::now())) {
        // Replies that never came: the connections end, and what they carried is unknown.
        closeAll(terminals);
        finished.wait(Clock::now() + std::chrono::seconds(30));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - shared.begin).count();
    result.kibEnd = residentKiB(o.serverPid);

    closeAll(terminals);
    result.kibAfter = settledResidentKiB(o.serverPid);

    for (auto& terminal : terminals) {
        TerminalOutcome& t = terminal->out;
        for (std::size_t s = 0; s < stepCount; ++s)
            result.steps[s].merge(t.steps[s]);
        result.rounds += t.rounds;
        result.connected += t.connected ? 1 : 0;
        result.connectFailures += t.connected ? 0 : 1;
        result.brokenConnections += t.broken ? 1 : 0;
        if (!t.problem.empty() && result.problems.size() < 5)
            result.problems.push_back(t.problem);
        result.ledgers.push_back(terminal->flow.ledger());
    }
    return result;
}

} // namespace zelta::bench
