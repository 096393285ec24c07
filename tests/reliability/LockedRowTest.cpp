// A call that waits on a row another program has locked (the suite's cashier editing the same
// terminal binding, say) waits as long as that program's transaction lives. Nobody waits for it
// once its terminal has left or the server stops: it is cancelled there, rolled back, and the
// session (and Stop) end at once. On the embedded engine and through the Firebird server.

#include "tests/reliability/LiveServer.h"
#include "tests/reliability/RawSocket.h"

#include "firebird/Attachment.h"
#include "server/ServerEvents.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace zelta::reliability {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Releasing terminal 7 deletes its binding, which another attachment holds updated and not
// committed: the delete waits on that lock.
const char* const releaseSeven =
    R"({"jsonrpc":"2.0","id":1,"method":"TServerMethods1.Ativa_PDA","params":[7,"",0]})"
    "\n";

class LockedRow : public testing::TestWithParam<bool> {
protected:
    static test::TestDatabase database(bool onServer) {
        return onServer ? test::TestDatabase::onServer(test::Seed::Demo)
                        : test::TestDatabase::embedded(test::Seed::Demo);
    }

    void SetUp() override {
        try {
            server.emplace(database(GetParam()), [this] {
                server::ContainerOptions o;
                o.events = &departures;
                return o;
            }());
        } catch (const test::ServerUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        server->db().execute("insert into PDA_ATIVO(NR, IP) values (7, '10.0.0.7')");
        other.emplace(server->db().params());
        otherTx.emplace(other->startTransaction());
        other->prepare("update PDA_ATIVO set IP = '10.0.0.8' where NR = 7").execute(*otherTx, {});
    }

    // Sends the release and makes sure it is waiting on the lock: no reply for a while.
    RawSocket waitingCall() {
        RawSocket terminal(server->port());
        terminal.send(releaseSeven);
        EXPECT_FALSE(terminal.readLine(1500ms)) << "the call did not wait on the lock";
        return terminal;
    }

    // Once the other program lets its lock go, the binding is still there: the cancelled
    // delete left nothing behind.
    void expectNothingWritten() {
        otherTx->rollback();
        EXPECT_EQ(server->db().scalar("select count(*) from PDA_ATIVO where NR = 7"),
                  firebird::Value(std::int64_t{1}));
    }

    Departures departures;
    std::optional<LiveServer> server;
    std::optional<firebird::Attachment> other;
    std::optional<firebird::Transaction> otherTx;
};

TEST_P(LockedRow, ACallWaitingOnItEndsWhenItsTerminalLeaves) {
    { RawSocket terminal = waitingCall(); } // closed
    // Well before the other program's transaction ends (it never does here).
    EXPECT_TRUE(departures.waitFor(1)) << "the session still waits on the lock";
    expectNothingWritten();
    // The server serves the next terminal, which now deletes the binding.
    auto t = server->terminal();
    t.call("TServerMethods1.Ativa_PDA", boost::json::array{7, "", 0});
    EXPECT_EQ(server->db().scalar("select count(*) from PDA_ATIVO where NR = 7"),
              firebird::Value(std::int64_t{0}));
}

TEST_P(LockedRow, StopDoesNotWaitForIt) {
    RawSocket terminal = waitingCall();
    const auto stopping = Clock::now();
    server->container().stop();
    EXPECT_LT(Clock::now() - stopping, 30s) << "Stop waited on the lock";
    EXPECT_FALSE(terminal.readLine(5s)) << "the connection ends without a reply";
    expectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(Databases, LockedRow, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnServer" : "Embedded"; });

} // namespace
} // namespace zelta::reliability
