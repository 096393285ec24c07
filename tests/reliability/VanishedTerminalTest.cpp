// A handheld vanishes (battery out, out of the Wi-Fi's range): its link goes dead, no FIN, no
// reset. The server notices through its keep-alive probes, or through the reply that is never
// acknowledged, and ends the session as if the terminal had disconnected: its thread leaves
// the session and its attachment goes. A terminal that is idle but still answers stays.
//
// The server runs in a network namespace of its own; each terminal in another, joined to it
// by a veth pair. Cutting a pair takes the terminal's end down: no packet passes either way.
// Needs root; skipped, with the reason, without it.

#include "client/RpcConnection.h"
#include "server/ServerEvents.h"
#include "tests/reliability/LiveServer.h"
#include "tests/reliability/NetworkNamespace.h"
#include "tests/reliability/PrintBlocker.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// When each terminal's session ended, by the terminal's address.
class SessionEnds : public server::ServerEvents {
public:
    void terminalDisconnected(const std::string& peer, Clock::duration, std::uint64_t) override {
        ended(peer);
    }
    void terminalVanished(const std::string& peer, Clock::duration, std::uint64_t) override {
        ended(peer);
    }
    void ended(const std::string& peer) {
        std::lock_guard lock(mutex_);
        ends_.emplace_back(peer.substr(0, peer.rfind(':')), Clock::now());
    }
    std::optional<Clock::time_point> of(const std::string& address) const {
        std::lock_guard lock(mutex_);
        for (const auto& [peer, when] : ends_)
            if (peer == address)
                return when;
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Clock::time_point>> ends_;
};

json::array insertMt(std::int64_t table, int code) {
    return {code, table, "1", "Coca-Cola Lata", 1, "", 9, "Ana", "10.0.0.5", 0};
}

std::int64_t scalar(const LiveServer& server, const std::string& sql, test::Row params = {}) {
    return std::get<std::int64_t>(server.db().scalar(sql, params));
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The server's namespace and two terminals' namespaces, one link each.
struct Network {
    NetworkNamespace server;
    NetworkNamespace vanishing;
    NetworkNamespace staying;
    VethLink vanishingLink{server, vanishing, 1};
    VethLink stayingLink{server, staying, 2};
};

class VanishedTerminal : public testing::Test {
protected:
    void SetUp() override {
        if (auto reason = NetworkNamespace::unavailableReason())
            GTEST_SKIP() << *reason;
    }

    enum class When { IdleAfterACall, WhileItsReplyIsOnTheWay };

    // Cuts one terminal's link `when`, while another terminal on a live link stays idle, and
    // returns how long the server took to end the vanished terminal's session.
    Clock::duration vanish(const server::KeepAliveOptions& keepAlive, When when,
                           Clock::duration limit) {
        Network net;
        SessionEnds ends;
        server::ContainerOptions options;
        options.keepAlive = keepAlive;
        options.events = &ends;
        std::optional<LiveServer> server;
        net.server.inside(
            [&] { server.emplace(test::TestDatabase::embedded(test::Seed::Small), options); });
        const auto table = server->openTable("Mesa 1");
        auto connect = [&](NetworkNamespace& ns, const VethLink& link) {
            return ns.inside(
                [&] { return client::RpcConnection(link.serverAddress(), server->port(), 30s); });
        };

        auto staying = connect(net.staying, net.stayingLink);
        staying.call("TServerMethods1.Insert_Mt", insertMt(table, 1));
        const auto stayingIdleSince = Clock::now();

        auto vanishing = connect(net.vanishing, net.vanishingLink);
        std::optional<PrintBlocker> blocker;
        if (when == When::IdleAfterACall) {
            vanishing.call("TServerMethods1.Insert_Mt", insertMt(table, 2));
            EXPECT_EQ(server->userAttachments(), 2);
            net.vanishingLink.cut();
        } else {
            // The call waits in its print request; the link goes; the call finishes and its
            // reply is never acknowledged.
            blocker.emplace(server->db(), 1);
            vanishing.send({"TServerMethods1.Insert_Mt", insertMt(table, 2), {}});
            EXPECT_TRUE(eventually([&] { return waitingPrintRequests(server->db()) == 1; }));
            net.vanishingLink.cut();
            blocker->release();
        }
        const auto cutAt = Clock::now();

        EXPECT_TRUE(eventually([&] { return ends.of(net.vanishingLink.terminalAddress()); },
                               std::chrono::duration_cast<std::chrono::milliseconds>(limit)))
            << "the vanished terminal's session is still there";
        const auto ended = ends.of(net.vanishingLink.terminalAddress()).value_or(Clock::now());
        blocker.reset();
        // Its attachment went with it; the staying terminal's is there.
        EXPECT_EQ(server->userAttachments(), 1);
        // Nothing half-done: the call that was on its way ran to its end.
        EXPECT_EQ(scalar(*server, "select count(*) from MESAS_ITENS"), 3 + 2);
        EXPECT_EQ(scalar(*server, "select count(*) from PDA_PRINT where ID = ?", {table}), 2);

        // The staying terminal has been idle for longer than the server waits for an answer:
        // it answered the probes, so its session, and its attachment, are still the same.
        const auto idleEnough = stayingIdleSince + keepAlive.userTimeout + 2 * keepAlive.interval;
        if (Clock::now() < idleEnough)
            std::this_thread::sleep_until(idleEnough);
        EXPECT_FALSE(ends.of(net.stayingLink.terminalAddress())) << "a live terminal was dropped";
        EXPECT_NO_THROW(staying.call("TServerMethods1.Insert_Mt", insertMt(table, 3)));
        EXPECT_EQ(server->window().captions(), 2u) << "a session attached again";
        EXPECT_EQ(server->userAttachments(), 1);
        server.reset();
        return ended - cutAt;
    }
};

TEST_F(VanishedTerminal, ItsSessionEndsWithinTheConfiguredTimeAndALiveIdleOneStays) {
    // Probes after a second of silence, a second apart; a reply unacknowledged for three
    // seconds ends the connection.
    const server::KeepAliveOptions quick{1s, 1s, 3, 3000ms};
    for (const auto when : {When::IdleAfterACall, When::WhileItsReplyIsOnTheWay}) {
        SCOPED_TRACE(when == When::IdleAfterACall ? "idle after a call" : "reply on the way");
        const auto took = vanish(quick, when, 60s);
        std::cout << "session ended " << seconds(took) << " s after the cut\n";
        // Never before the first unanswered probe could have been given up on.
        EXPECT_GE(took, quick.idle);
    }
}

// The same with the values the program runs with: about two minutes.
TEST_F(VanishedTerminal, WithTheDefaultsItsSessionEndsInAboutTwoMinutes) {
    const server::KeepAliveOptions defaults;
    const auto took = vanish(defaults, When::IdleAfterACall, 200s);
    std::cout << "session ended " << seconds(took) << " s after the cut\n";
    EXPECT_GE(took, defaults.idle);
    EXPECT_LE(took, defaults.userTimeout + 30s);
}

} // namespace
} // namespace zelta::reliability
