// The journal of kept replies: its records read back as written, a torn or damaged end
// dropped with a warning, and the store reading it back within its bounds, so that a retry
// after a restart gets the kept reply, or, for a call that never answered, "outcome unknown".

#include "server/ReplyJournal.h"
#include "JournalFixtures.h"
#include "LineClient.h"
#include "TestClassServer.h"
#include "server/IdempotencyStore.h"
#include "server/ServerEvents.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace zelta::server::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Kind = IdempotencyStore::Claim::Kind;
using Type = JournalRecord::Type;

// A journal of three records, written the way the store writes it.
std::string threeRecords(const fs::path& file) {
    ReplyJournal journal(file);
    journal.rewrite(ReplyJournal::frame({Type::Claim, "k1", 1000, "10.0.0.1", "F\n1", {}}));
    journal.append({Type::Reply, "k1", 2000, {}, {}, std::string("r\0\xff", 3)});
    journal.append({Type::Claim, "k2", 3000, "10.0.0.2", "F\n2", {}});
    return readAll(file);
}

TEST(ReplyJournal, RecordsReadBackAsWritten) {
    Folder folder;
    threeRecords(folder / "j");
    ReplyJournal::ReadResult result;
    const auto records = readBack(folder / "j", &result);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(result.problem, "");
    EXPECT_EQ(records[0].type, Type::Claim);
    EXPECT_EQ(records[0].address, "10.0.0.1");
    EXPECT_EQ(records[0].fingerprint, "F\n1");
    EXPECT_EQ(records[1].type, Type::Reply);
    EXPECT_EQ(records[1].reply, std::string("r\0\xff", 3));
    EXPECT_EQ(records[1].until, 2000);
    EXPECT_EQ(records[2].key, "k2");
    EXPECT_TRUE(readBack(folder / "missing").empty());
}

// The end of a file cut anywhere inside its last record (a power cut during the write), and a
// byte changed anywhere in a record: what comes before reads back, the rest is dropped with a
// reason, never more.
TEST(ReplyJournal, ATornOrDamagedEndIsDroppedAndTheRestReadsBack) {
    Folder folder;
    const std::string whole = threeRecords(folder / "j");
    const std::size_t lastStart =
        whole.size() -
        ReplyJournal::frame({Type::Claim, "k2", 3000, "10.0.0.2", "F\n2", {}}).size();
    for (std::size_t cut = lastStart + 1; cut < whole.size(); ++cut) {
        writeAll(folder / "torn", whole.substr(0, cut));
        ReplyJournal::ReadResult result;
        EXPECT_EQ(readBack(folder / "torn", &result).size(), 2u) << cut;
        EXPECT_EQ(result.problem, "its last record is cut short") << cut;
        EXPECT_EQ(result.droppedBytes, cut - lastStart) << cut;
    }
    for (std::size_t at = lastStart; at < whole.size(); ++at) {
        std::string damaged = whole;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
        writeAll(folder / "damaged", damaged);
        ReplyJournal::ReadResult result;
        EXPECT_EQ(readBack(folder / "damaged", &result).size(), 2u) << at;
        EXPECT_NE(result.problem, "") << at;
    }
    // A length of gigabytes in the middle, and a file that is no journal at all.
    std::string huge = whole;
    huge[lastStart + 3] = '\x7f';
    writeAll(folder / "huge", huge);
    ReplyJournal::ReadResult result;
    EXPECT_EQ(readBack(folder / "huge", &result).size(), 2u);
    writeAll(folder / "other", "[IPSERV]\r\nIP=10.0.0.1\r\n");
    EXPECT_TRUE(readBack(folder / "other", &result).empty());
    EXPECT_EQ(result.droppedBytes, 23u);
}

TEST(ReplyJournal, ASecondHolderOfTheSameFileIsRefused) {
    Folder folder;
    ReplyJournal first(folder / "j");
    first.rewrite({});
    try {
        ReplyJournal second(folder / "j");
        FAIL() << "a second journal on the same file opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another ZeltaMobileServer"),
                  std::string::npos)
            << e.what();
    }
    // Also after the first has put a new file in the journal's place.
    first.rewrite(ReplyJournal::frame({Type::Claim, "k", 1, "a", "f", {}}));
    EXPECT_THROW(ReplyJournal(folder / "j"), std::runtime_error);
}

// A restart: the store read back from the journal answers as the one before it would have.
TEST(IdempotencyStore, KeysOutliveTheProgramThroughTheJournal) {
    Folder folder;
    Clocks time;
    Reports reports;
    {
        IdempotencyStore store(time.options(folder / "j"), &reports);
        store.claim("kept", "F\n1", "10.0.0.1").complete("{\"result\":1}");
        store.claim("ran", "F\n2", "10.0.0.1").complete(std::string(5000, 'x'));
        { IdempotencyStore::Claim refused = store.claim("released", "F\n3", "10.0.0.1"); }
        IdempotencyStore::Claim running = store.claim("running", "F\n4", "10.0.0.2");
        // The program stops here, the call still running: copy the journal as a crash left it.
        fs::copy_file(folder / "j", folder / "crashed");
    }
    fs::rename(folder / "crashed", folder / "j");
    {
        IdempotencyOptions options = time.options(folder / "j");
        options.maxBytesPerAddress =
            4000; // the next program keeps less: "ran" keeps only that it ran
        IdempotencyStore store(options, &reports);
        EXPECT_EQ(store.size(), 3u);
        IdempotencyStore::Claim kept = store.claim("kept", "F\n1", "10.0.0.1");
        EXPECT_EQ(kept.kind(), Kind::Kept);
        EXPECT_EQ(kept.keptReply(), "{\"result\":1}");
        EXPECT_EQ(store.claim("ran", "F\n2", "10.0.0.1").kind(), Kind::NotKept);
        EXPECT_EQ(store.claim("released", "F\n3", "10.0.0.1").kind(), Kind::Run);
        EXPECT_EQ(store.claim("running", "F\n4", "10.0.0.2").kind(), Kind::Unknown);
        EXPECT_EQ(store.claim("running", "F\n4", "10.0.0.2").kind(), Kind::Unknown) << "never runs";
        EXPECT_EQ(store.claim("running", "F\n5", "10.0.0.2").kind(), Kind::Mismatch);
        EXPECT_NE(reports.all().find("info: Kept replies: 3 keys read back from " +
                                     (folder / "j").string() +
                                     " (1 of calls whose outcome is unknown)"),
                  std::string::npos)
            << reports.all();
    }

    // Each for the lifetime from its claim or reply, also across another restart.
    time.advance(14min);
    {
        IdempotencyStore again(time.options(folder / "j"));
        EXPECT_EQ(again.claim("running", "F\n4", "10.0.0.2").kind(), Kind::Unknown);
    }
    time.advance(2min);
    IdempotencyStore later(time.options(folder / "j"));
    EXPECT_EQ(later.size(), 0u);
    EXPECT_EQ(later.claim("running", "F\n4", "10.0.0.2").kind(), Kind::Run);
}

TEST(IdempotencyStore, AJournalCutShortOrDamagedIsReadUpToTheDamageWithAWarning) {
    Folder folder;
    Clocks time;
    {
        IdempotencyStore store(time.options(folder / "j"));
        store.claim("a", "f", "10.0.0.1").complete("ra");
        store.claim("b", "f", "10.0.0.1").complete("rb");
    }
    const std::string whole = readAll(folder / "j");
    writeAll(folder / "j", whole.substr(0, whole.size() - 3));
    Reports reports;
    {
        IdempotencyStore store(time.options(folder / "j"), &reports);
        EXPECT_EQ(store.claim("a", "f", "10.0.0.1").kind(), Kind::Kept);
        // "b" lost its reply: its outcome is unknown, and it does not run.
        EXPECT_EQ(store.claim("b", "f", "10.0.0.1").kind(), Kind::Unknown);
        EXPECT_EQ(count(reports.lines(), "warning: " + (folder / "j").string() +
                                             ": its last record is cut short (the program "
                                             "stopped while writing it?); the last "),
                  1u)
            << reports.all();
    }
    // The rewrite at start left a whole journal.
    ReplyJournal::ReadResult result;
    readBack(folder / "j", &result);
    EXPECT_EQ(result.problem, "");
}

// Replayed as the store took them: what had expired made room for later keys, and the keys
// past the bounds (smaller now) are dropped with a warning; the journal is rewritten without
// what expired, so it cannot grow without bound, also while the program runs.
TEST(IdempotencyStore, TheJournalIsReadBackWithinTheBoundsAndRewrittenWithoutWhatExpired) {
    Folder folder;
    Clocks time;
    IdempotencyOptions options = time.options(folder / "j");
    options.capacityPerAddress = 100;
    options.journalRewriteBytes = 64 * 1024;
    std::uintmax_t largest = 0;
    {
        IdempotencyStore store(options);
        // Three lifetimes of a busy terminal, each at its bound.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 100; ++i) {
                ASSERT_EQ(
                    store.claim(std::to_string(round) + "/" + std::to_string(i), "f", "10.0.0.1")
                        .kind(),
                    Kind::Run);
                // (abandoned: the claim goes; then claimed and answered)
                store.claim(std::to_string(round) + "/" + std::to_string(i), "f", "10.0.0.1")
                    .complete(std::string(500, 'r'));
                largest = std::max(largest, fs::file_size(folder / "j"));
            }
            time.advance(16min);
        }
        time.advance(-16min); // the last round is alive
    }
    EXPECT_LT(largest, 2 * options.journalRewriteBytes + 4096);
    Reports reports;
    {
        IdempotencyStore store(options, &reports);
        EXPECT_EQ(store.size(), 100u);
        EXPECT_EQ(store.claim("2/99", "f", "10.0.0.1").kind(), Kind::Kept);
        EXPECT_EQ(store.claim("1/99", "f", "10.0.0.1").kind(), Kind::Full);
    }
    EXPECT_LT(fs::file_size(folder / "j"), 100u * 1000);
    options.capacityPerAddress = 60;
    IdempotencyStore smaller(options, &reports);
    EXPECT_EQ(smaller.size(), 60u);
    EXPECT_EQ(count(reports.lines(), "warning: 40 keys read back were past the bounds"), 1u)
        << reports.all();
}

// A journal that cannot be opened or written: no keyed call runs, the problem (naming the
// file) is reported once, and once the file can be written again keyed calls run again.
TEST(IdempotencyStore, WithoutAJournalToWriteKeyedCallsAreRefusedNotRun) {
    Folder folder;
    Clocks time;
    writeAll(folder / "file", "");
    Reports reports;
    {
        IdempotencyStore store(time.options(folder / "file" / "j"), &reports);
        for (int i = 0; i < 3; ++i) {
            IdempotencyStore::Claim c = store.claim("k" + std::to_string(i), "f", "10.0.0.1");
            EXPECT_EQ(c.kind(), Kind::Unrecorded);
            EXPECT_NE(c.problem().find((folder / "file" / "j").string()), std::string::npos)
                << c.problem();
            time.advance(6s);
        }
        EXPECT_EQ(count(reports.lines(), "error: Kept replies cannot be written: "), 1u)
            << reports.all();
    }
    // A second program beside a running one.
    IdempotencyStore running(time.options(folder / "j"));
    IdempotencyStore second(time.options(folder / "j"));
    EXPECT_EQ(second.claim("k", "f", "10.0.0.1").kind(), Kind::Unrecorded);
    EXPECT_EQ(running.claim("k", "f", "10.0.0.1").kind(), Kind::Run);
}

// Over the wire: the kept reply after a restart, "outcome unknown" for a call that never
// answered, and a refusal naming the file when none can be written; calls without a key go on.
TEST(Idempotency, ARetryAfterARestartGetsTheKeptReplyOrOutcomeUnknown) {
    Folder folder;
    ContainerOptions options = TestClassServer::quickOptions();
    options.idempotency.journal = folder / "j";
    {
        TestClassServer server(options);
        LineClient client(server.port());
        client.send(R"({"jsonrpc":"2.0","id":1,"method":"TTest.Add","params":[1],)"
                    R"("idempotencyKey":"k-kept"})"
                    "\n");
        EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":1,"result":1})");
    }
    std::string fingerprint;
    for (const JournalRecord& r : readBack(folder / "j"))
        if (r.type == Type::Claim)
            fingerprint = r.fingerprint;
    {
        // A claim the program wrote before it stopped, and no reply.
        std::string journal = readAll(folder / "j");
        journal +=
            ReplyJournal::frame({Type::Claim,
                                 "k-unknown",
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     (std::chrono::system_clock::now() + 10min).time_since_epoch())
                                     .count(),
                                 "127.0.0.1",
                                 fingerprint,
                                 {}});
        writeAll(folder / "j", journal);
    }
    TestClassServer server(options);
    LineClient client(server.port());
    client.send(R"({"jsonrpc":"2.0","id":2,"method":"TTest.Add","params":[1],)"
                R"("idempotencyKey":"k-kept"})"
                "\n");
    EXPECT_EQ(client.readLine(), R"({"jsonrpc":"2.0","id":2,"result":1})");
    client.send(R"({"jsonrpc":"2.0","id":3,"method":"TTest.Add","params":[1],)"
                R"("idempotencyKey":"k-unknown"})"
                "\n");
    const json::value unknown = json::parse(*client.readLine());
    EXPECT_EQ(unknown.at("error").at("code"), -32001);
    EXPECT_EQ(unknown.at("error").at("data"), json::parse(R"({"outcome":"unknown"})"));
    EXPECT_EQ(server.state->runs.value(), 0) << "nothing ran again";

    // The journal's file taken away and a folder in its place: keyed calls are refused.
    ContainerOptions broken = options;
    broken.idempotency.journal = folder / "j" / "j";
    TestClassServer unwritable(broken);
    LineClient other(unwritable.port());
    other.send(R"({"jsonrpc":"2.0","id":4,"method":"TTest.Add","params":[1],)"
               R"("idempotencyKey":"k-new"})"
               "\n");
    const json::value refused = json::parse(*other.readLine());
    EXPECT_EQ(refused.at("error").at("code"), -32000);
    EXPECT_EQ(refused.at("error").at("data").at("outcome"), "not run");
    EXPECT_EQ(refused.at("error").at("data").at("journal").as_string(),
              (folder / "j" / "j").string());
    other.send(R"({"jsonrpc":"2.0","id":5,"method":"TTest.Add","params":[1]})"
               "\n");
    EXPECT_EQ(other.readLine(), R"({"jsonrpc":"2.0","id":5,"result":1})");
    EXPECT_EQ(unwritable.state->runs.value(), 1);
}

} // namespace
} // namespace zelta::server::test
