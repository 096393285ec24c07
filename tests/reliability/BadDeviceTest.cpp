// One bad device on the restaurant's network, against the real server with the session class
// on a real database, over real sockets: each case is what such a device did, bounded in size
// and time; each checks what the device gets, that another terminal is still served within a
// second, and what the server keeps afterwards.

#include "tests/reliability/LiveServer.h"
#include "tests/reliability/RawSocket.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zelta::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The device's own address; the bystander terminal comes from 127.0.0.1.
const std::string device = "127.0.0.66";

server::ContainerOptions deviceOptions() {
    server::ContainerOptions o;
    o.loopbackCountsPerAddress = true; // the device is on loopback here
    return o;
}

std::string errorOf(const std::string& line) {
    return std::string(json::parse(line).at("error").at("message").as_string());
}

// Another terminal is served, and within a second: a bound, not a timing.
void expectBystanderServed(const LiveServer& server) {
    const auto began = std::chrono::steady_clock::now();
    RawSocket bystander(server.port());
    bystander.send(R"({"id":1,"method":"TServerMethods1.ReverseString","params":["ok"]})"
                   "\n");
    const auto line = bystander.readLine(30s);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line).at("result"), "ko");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

// A long method name, then a line over the limit without its line end: the name's error,
// then "Request too large", and the connection closes; the server goes on.
TEST(BadDevice, ALongMethodNameThenAnOverLongLine) {
    server::ContainerOptions options = deviceOptions();
    options.maxLineBytes = 4 * 1024 * 1024; // the same path as 64 MiB, at a test's size
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small), options);
    RawSocket t(server.port(), device);
    t.send(R"({"id":1,"method":"TServerMethods1.)" + std::string(3 * 1024 * 1024, 'M') + "\"}\n");
    const auto notFound = t.readLine();
    ASSERT_TRUE(notFound);
    EXPECT_EQ(json::parse(*notFound).at("error").at("code"), -32601);
    t.send(std::string(5 * 1024 * 1024, 'x'));
    const auto tooLarge = t.readLine();
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(*tooLarge, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
                         R"("message":"Request too large","data":{"limit":"bytes of one )"
                         R"(request line","max":4194304}}})");
    expectBystanderServed(server);
}

// A device opening connection after connection and leaving them idle: past its share each
// gets the refusal; every other terminal is served.
TEST(BadDevice, AThousandIdleConnectionsFromOneAddress) {
    raiseDescriptorLimit(openDescriptors() + 2 * 1010 + 256);
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small), deviceOptions());
    const std::size_t threadsBefore = threadCount();
    std::vector<RawSocket> held;
    int refused = 0;
    for (int i = 0; i < 1010; ++i) {
        RawSocket s(server.port(), device);
        if (i >= 32) {
            const auto line = s.readLine(30s);
            ASSERT_TRUE(line) << "connection " << i;
            EXPECT_EQ(errorOf(*line), "Too many connections from " + device +
                                          ": at most 32 from one address. Close connections "
                                          "this device no longer uses, then connect again.");
            ++refused;
            continue;
        }
        held.push_back(std::move(s));
    }
    EXPECT_EQ(refused, 1010 - 32);
    // The device's share of threads, no more.
    EXPECT_LE(threadCount(), threadsBefore + 32 + 10);
    expectBystanderServed(server);
}

// A batch of a cheap call, as large as a line may be: refused whole, nothing built.
TEST(BadDevice, AHugeBatchOfCheapCalls) {
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small), deviceOptions());
    RawSocket t(server.port(), device);
    std::string batch = "[";
    const std::string entry = R"({"id":1,"method":"DSAdmin.GetServerMethodParameters"})";
    for (int i = 0; i < 50000; ++i)
        batch += (i ? "," : "") + entry;
    batch += "]\n";
    t.send(batch);
    const auto line = t.readLine();
    ASSERT_TRUE(line);
    EXPECT_LT(line->size(), 1000u);
    EXPECT_EQ(errorOf(*line), "Invalid request: a batch holds at most 1000 requests, this one "
                              "50000; nothing of it ran. Send it in smaller batches.");
    expectBystanderServed(server);
    // A batch at the bound is served, its reply streamed out.
    std::string allowed = "[";
    for (int i = 0; i < 1000; ++i)
        allowed += (i ? "," : "") + entry;
    t.send(allowed + "]\n");
    const auto replies = t.readLine();
    ASSERT_TRUE(replies);
    EXPECT_EQ(json::parse(*replies).as_array().size(), 1000u);
}

// Several connections each holding most of a line without its end: past the shared budget
// the next one gets "Server busy" and is closed.
TEST(BadDevice, ConnectionsHoldingLinesWithoutTheirEnd) {
    server::ContainerOptions options = deviceOptions();
    options.partialLineBudget = 16 * 1024 * 1024;
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small), options);
    std::vector<RawSocket> holders;
    int busy = 0;
    for (int i = 0; i < 8; ++i) {
        RawSocket s(server.port(), device);
        s.send(std::string(6 * 1024 * 1024, 'h'));
        // The ones that fit get nothing yet; the rest get the refusal.
        if (const auto line = s.readLine(2s)) {
            EXPECT_EQ(errorOf(*line), "Server busy: the request lines being received from all "
                                      "terminals together passed 16 MiB; send the request "
                                      "again in a moment.");
            ++busy;
            continue;
        }
        holders.push_back(std::move(s));
    }
    // 16 MiB hold two such lines; which ones the server took in first is its own affair when
    // they overlap, so the figures are bounds.
    EXPECT_GE(holders.size(), 1u);
    EXPECT_LE(holders.size(), 2u);
    EXPECT_EQ(busy + static_cast<int>(holders.size()), 8);
    expectBystanderServed(server);
    holders.clear();
    // Once they left (their sessions end on their own threads), the budget is whole again.
    EXPECT_TRUE(eventually([&] {
        RawSocket after(server.port(), device);
        after.send(R"({"id":2,"method":"TServerMethods1.EchoString","params":[")" +
                   std::string(12 * 1024 * 1024, 'a') + "\"]}\n");
        const auto echoed = after.readLine();
        return echoed && json::parse(*echoed).as_object().contains("result");
    }));
}

// A flood of idempotency keys from one address, then a waiter's retry: answered from the kept
// reply, the item in the database once.
TEST(BadDevice, AFloodOfIdempotencyKeysNeverCostsAWaiterTheirKeptReply) {
    LiveServer server(test::TestDatabase::embedded(test::Seed::Small), deviceOptions());
    const auto table = server.openTable("Mesa 7");
    const std::string insert =
        R"({"id":1,"method":"TServerMethods1.Insert_Mt","params":[1,)" + std::to_string(table) +
        R"(,"1","Coca-Cola Lata",1,"",9,"Ana","10.0.0.5",0],"idempotencyKey":"waiter-1"})"
        "\n";
    RawSocket waiter(server.port());
    waiter.send(insert);
    const auto first = waiter.readLine();
    ASSERT_TRUE(first);
    ASSERT_TRUE(json::parse(*first).as_object().contains("result")) << *first;

    RawSocket flood(server.port(), device);
    std::string lines;
    for (int i = 0; i < 5000; ++i)
        lines += R"({"id":)" + std::to_string(i) +
                 R"(,"method":"TServerMethods1.ReverseString","params":["x"],"idempotencyKey":"f)" +
                 std::to_string(i) + "\"}\n";
    flood.send(lines);
    int refused = 0;
    for (int i = 0; i < 5000; ++i) {
        const auto line = flood.readLine();
        ASSERT_TRUE(line);
        refused += json::parse(*line).as_object().contains("error");
    }
    EXPECT_EQ(refused, 5000 - 1000);
    // Replies of 1 MiB: the address's bytes fill, and nothing of the waiter's goes.
    for (int i = 0; i < 20; ++i) {
        flood.send(R"({"id":1,"method":"TServerMethods1.EchoString","params":[")" +
                   std::string(1024 * 1024, 'e') + R"("],"idempotencyKey":"big)" +
                   std::to_string(i) + "\"}\n");
        ASSERT_TRUE(flood.readLine());
    }
    expectBystanderServed(server);

    waiter.send(insert);
    const auto retried = waiter.readLine();
    ASSERT_TRUE(retried);
    EXPECT_EQ(json::parse(*retried), json::parse(*first));
    EXPECT_EQ(std::get<std::int64_t>(server.db().scalar(
                  "select count(*) from MESAS_ITENS where COD_MESAS_ABERTAS = ?", {table})),
              1);
}

} // namespace
} // namespace zelta::reliability
