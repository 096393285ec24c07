#include "bench/load/LoadRun.h"

#include "bench/load/ResidentMemory.h"
#include "client/RpcConnection.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <latch>
#include <mutex>
#include <thread>

namespace zelta::bench {

namespace {

using Clock = std::chrono::steady_clock;

// A door that many threads wait at until it is opened once.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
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

// What all terminals share while they run.
struct Shared {
    const LoadOptions& options;
    std::latch ready;
    std::latch finished;
    Gate start;
    Gate leave;
    Clock::time_point begin; // written before `start` opens
    std::atomic<std::uint64_t> answered{0};
};

std::size_t slot(Step step) {
    return static_cast<std::size_t>(step);
}

// One call and its reply, outside the measured loop.
void exchange(client::RpcConnection& connection, WaiterFlow& flow, Step step, std::int64_t id) {
    WaiterFlow::Call call = flow.call(step, id);
    connection.sendLine(call.line);
    std::optional<std::string> reply = connection.readLine();
    if (!reply)
        throw std::runtime_error("The server closed the connection while the terminal set up.");
    if (!flow.onReply(call, id, *reply))
        throw std::runtime_error(std::string(stepName(step)) +
                                 " failed while the terminal set up: " + reply->substr(0, 300));
}

void runCalls(Shared& shared, client::RpcConnection& connection, WaiterFlow& flow,
              TerminalOutcome& out, std::int64_t nextId) {
    const LoadOptions& o = shared.options;
    const Clock::time_point deadline = shared.begin + o.duration;
    auto more = [&] {
        if (o.rounds > 0)
            return !(flow.atRoundStart() && flow.rounds() >= o.rounds);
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
            // Fill the window, and send what is new with one write.
            batch.clear();
            std::size_t fresh = 0;
            while (inFlight.size() < static_cast<std::size_t>(o.depth) && more()) {
                WaiterFlow::Call call = flow.next(nextId);
                batch += call.line;
                batch += '\n';
                inFlight.push_back({std::move(call), nextId++, {}});
                ++fresh;
            }
            if (fresh > 0) {
                batch.pop_back(); // sendLine adds the last LF
                const Clock::time_point now = Clock::now();
                for (auto it = inFlight.end() - static_cast<std::ptrdiff_t>(fresh);
                     it != inFlight.end(); ++it)
                    it->sent = now;
                connection.sendLine(batch);
            }
            if (inFlight.empty())
                break;
            std::optional<std::string> reply = connection.readLine();
            const Clock::time_point now = Clock::now();
            if (!reply)
                throw std::runtime_error("The server closed the connection.");
            InFlight& done = inFlight.front();
            LatencyLog& log = out.steps[slot(done.call.step)];
            log.add(now - done.sent);
            if (!flow.onReply(done.call, done.id, *reply)) {
                log.addError();
                if (out.problem.empty())
                    out.problem =
                        std::string(stepName(done.call.step)) + ": " + reply->substr(0, 300);
            }
            shared.answered.fetch_add(1, std::memory_order_relaxed);
            inFlight.pop_front();
        }
    } catch (const std::exception& e) {
        out.broken = true;
        out.problem = e.what();
        for (const InFlight& lost : inFlight)
            flow.onLost(lost.call);
    }
    out.rounds = flow.rounds();
}

void runTerminal(Shared& shared, int index, TerminalOutcome& out) {
    const LoadOptions& o = shared.options;
    WaiterFlow flow(o.mix, o.run, index);
    std::optional<client::RpcConnection> connection;
    std::int64_t nextId = 1;
    try {
        connection.emplace(o.host, o.port, o.timeout);
        out.connected = true;
        if (flow.needsTable()) {
            exchange(*connection, flow, Step::CriaMC, nextId++);
            exchange(*connection, flow, Step::Mesas, nextId++);
        }
        out.ready = true;
    } catch (const std::exception& e) {
        out.problem = e.what();
    }
    shared.ready.count_down();
    shared.start.wait();
    if (out.ready)
        runCalls(shared, *connection, flow, out, nextId);
    out.ledger = flow.ledger();
    shared.finished.count_down();
    shared.leave.wait(); // stay connected until the memory with every session is read
}

} // namespace

LoadResult runLoad(const LoadOptions& o) {
    LoadResult result;
    result.kibBefore = residentKiB(o.serverPid);
    Shared shared{o, std::latch(o.terminals), std::latch(o.terminals), {}, {}, {}, {}};
    std::vector<TerminalOutcome> outcomes(static_cast<std::size_t>(o.terminals));
    std::vector<std::thread> threads;
    threads.reserve(outcomes.size());
    for (int i = 0; i < o.terminals; ++i)
        threads.emplace_back(runTerminal, std::ref(shared), i,
                             std::ref(outcomes[static_cast<std::size_t>(i)]));

    shared.ready.wait();
    result.kibConnected = residentKiB(o.serverPid);
    shared.begin = Clock::now();
    shared.start.open();

    // Memory while the calls run, four times a second.
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        while (running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (auto kib = residentKiB(o.serverPid))
                result.memory.push_back(
                    {std::chrono::duration<double>(Clock::now() - shared.begin).count(),
                     shared.answered.load(std::memory_order_relaxed), *kib});
        }
    });
    shared.finished.wait();
    result.seconds = std::chrono::duration<double>(Clock::now() - shared.begin).count();
    running = false;
    sampler.join();
    result.kibEnd = residentKiB(o.serverPid);

    shared.leave.open();
    for (auto& t : threads)
        t.join();
    // Sessions end on the server's threads once their connections close: give them a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    result.kibAfter = residentKiB(o.serverPid);

    for (TerminalOutcome& t : outcomes) {
        for (std::size_t s = 0; s < stepCount; ++s)
            result.steps[s].merge(t.steps[s]);
        result.rounds += t.rounds;
        result.connected += t.connected ? 1 : 0;
        result.connectFailures += t.connected ? 0 : 1;
        result.brokenConnections += t.broken ? 1 : 0;
        if (!t.problem.empty() && result.problems.size() < 5)
            result.problems.push_back(t.problem);
        result.ledgers.push_back(std::move(t.ledger));
    }
    return result;
}

} // namespace zelta::bench
