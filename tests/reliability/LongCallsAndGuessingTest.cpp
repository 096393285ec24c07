// One bad device against the real server on real databases and sockets: changes past the
// limit of one call, a long call whose terminal leaves or whose server stops, and password
// guessing from one address over several connections. Every other terminal goes on being
// served.

#include "tests/reliability/LiveServer.h"
#include "tests/reliability/RawSocket.h"

#include "server/ServerEvents.h"
#include "session/providers/Provider.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string request(int id, std::string_view method, const json::array& params) {
    return json::serialize(
               json::object{{"jsonrpc", "2.0"},
                            {"id", id},
                            {"method", std::string("TServerMethods1.") + std::string(method)},
                            {"params", params}}) +
           "\n";
}

json::value reply(RawSocket& socket, std::chrono::milliseconds limit = 120s) {
    const auto line = socket.readLine(limit);
    if (!line)
        throw std::runtime_error("no reply");
    return json::parse(*line);
}

class LongCallsAndGuessing : public testing::Test {
protected:
    LongCallsAndGuessing()
        : server(test::TestDatabase::embedded(test::Seed::Demo), [this] {
              server::ContainerOptions o;
              o.events = &departures;
              return o;
          }()) {}

    // Every product as dsEstoque delivers it, as a changes packet that deletes `count` of them
    // (over and over when there are fewer): each change searches the whole query twice.
    json::value deletes(std::size_t count) {
        auto t = server.terminal();
        json::array param{json::object{
            {"name", "NM"}, {"type", "string"}, {"direction", "input"}, {"value", "%"}}};
        const auto packet = t.call("TServerMethods1.AS_GetRecords",
                                   json::array{"dsEstoque", -1, 1, "", param, nullptr})
                                .at("result");
        const auto& rows = packet.at("rows").as_array();
        json::array changes;
        for (std::size_t i = 0; i < count; ++i)
            changes.push_back(json::object{{"kind", "delete"}, {"old", rows.at(i % rows.size())}});
        return json::object{{"fields", packet.at("fields")}, {"changes", changes}};
    }

    // A terminal that reads and sends as the waiters' do is served.
    void expectServed() {
        auto t = server.terminal();
        EXPECT_EQ(t.call("TServerMethods1.ReverseString", json::array{"abc"}), json::value("cba"));
    }

    Departures departures;
    LiveServer server;
};

TEST_F(LongCallsAndGuessing, MoreChangesThanACallTakesAreRefusedAndTheDeviceIsStillServed) {
    RawSocket device(server.port());
    json::array inserts;
    for (int i = 0; i < 5000; ++i)
        inserts.push_back(json::object{{"kind", "insert"}, {"new", json::array{"1", "x", "y"}}});
    const json::object delta{{"fields", json::array{json::object{{"name", "COD_PRODUTO"}},
                                                    json::object{{"name", "DESCRICAO"}},
                                                    json::object{{"name", "UNIDADE"}}}},
                             {"changes", inserts}};
    device.send(request(1, "AS_ApplyUpdates", {"DS_DatItens", delta, -1, nullptr}));
    const auto r = reply(device);
    EXPECT_EQ(r.at("error").at("code"), -32602);
    EXPECT_NE(json::serialize(r).find("at most 100 changes in one call; this one has 5000"),
              std::string::npos)
        << r;
    EXPECT_TRUE(server.window().messages().empty()) << "no notice of a refused call";
    device.send(request(2, "ReverseString", {"ok"}));
    EXPECT_EQ(reply(device).at("result"), json::value("ko"));
    expectServed();
}

// The same long call three ways: answered in full, its terminal leaving a moment after
// sending it, and the server stopping under it. The two that nobody waits for end well before
// a full call would have.
TEST_F(LongCallsAndGuessing, ALongCallStopsWhenItsTerminalLeavesOrTheServerStops) {
    const auto delta = deletes(session::providers::maxChangesPerCall);
    const auto line = request(1, "AS_ApplyUpdates", {"dsEstoque", delta, -1, nullptr});

    auto started = Clock::now();
    {
        RawSocket device(server.port());
        device.send(line);
        const auto r = reply(device);
        ASSERT_TRUE(r.as_object().contains("result")) << r;
    }
    const auto full = Clock::now() - started;
    ASSERT_TRUE(departures.waitFor(1));

    {
        RawSocket device(server.port());
        device.send(line);
        std::this_thread::sleep_for(full / 10);
        started = Clock::now();
    } // closed
    const auto left = departures.waitFor(2);
    ASSERT_TRUE(left);
    EXPECT_LT(*left - started, full / 2)
        << "a full call takes " << std::chrono::duration<double>(full).count() << " s";
    expectServed();

    RawSocket device(server.port());
    device.send(line);
    std::this_thread::sleep_for(full / 10);
    started = Clock::now();
    server.container().stop();
    EXPECT_LT(Clock::now() - started, full / 2);
    EXPECT_FALSE(device.readLine(5s)) << "the connection ends without a reply";
}

// A device guessing a waiter's four-digit password over four connections: five mistakes are
// free, then its attempts come a growing wait apart or are refused; a terminal at another
// address logs in at once, and so does the guessed waiter.
TEST_F(LongCallsAndGuessing, PasswordGuessingFromOneAddressIsSlowedToACrawl) {
    const auto attempt = [](int id, int code, const std::string& password) {
        return request(id, "AS_GetRecords",
                       {"dspFuncionarios", -1, 1, "",
                        json::array{json::object{{"name", "SENHA"},
                                                 {"type", "string"},
                                                 {"direction", "input"},
                                                 {"value", password}},
                                    json::object{{"name", "COD_FUNC"},
                                                 {"type", "integer"},
                                                 {"direction", "input"},
                                                 {"value", code}}},
                        nullptr});
    };
    // Each connection keeps one guess in flight for six seconds; what has not come back by
    // then is given up (the connection closes, which ends its wait).
    std::atomic<int> answered{0};
    std::atomic<int> next{0};
    const auto end = Clock::now() + 6s;
    std::vector<std::thread> guessers;
    for (int i = 0; i < 4; ++i)
        guessers.emplace_back([&] {
            RawSocket g(server.port());
            while (Clock::now() < end) {
                const int guess = next++;
                g.send(attempt(guess, 101, std::to_string(9000 + guess)));
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
                const auto line = g.readLine(std::max(left, 1ms));
                if (!line)
                    return;
                const auto r = json::parse(*line);
                if (r.as_object().contains("result"))
                    ++answered;
                else if (json::serialize(r).find("Too many failed log-ins from 127.0.0.1") ==
                         std::string::npos)
                    ADD_FAILURE() << r;
            }
        });
    for (auto& g : guessers)
        g.join();
    // Five free, then one at most every second: a dozen answers at most in six seconds (without
    // the guard, tens of thousands).
    EXPECT_LE(answered.load(), 12);
    EXPECT_GE(answered.load(), 4);

    // Another address is not slowed down.
    RawSocket waiter(server.port(), "127.0.0.2");
    const auto before = Clock::now();
    waiter.send(attempt(1, 101, "1234"));
    const auto r = reply(waiter);
    EXPECT_EQ(r.at("result").at("RecsOut"), 1) << r;
    EXPECT_LT(Clock::now() - before, 5s) << "served at once (five seconds: a loaded machine)";
    expectServed();
}

} // namespace
} // namespace zelta::reliability
