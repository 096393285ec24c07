// The journal where only a POSIX system can show it: its mode, another account taking over a
// journal root left, and writes past a real limit on a file's size (a full disk, as the
// system reports it).

#include "JournalFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelta::server::test {
namespace {

using Kind = IdempotencyStore::Claim::Kind;

TEST(ReplyJournal, IsReadableByItsOwnerAndGroupOnly) {
    Folder folder;
    Clocks time;
    IdempotencyStore store(time.options(folder / "j"));
    store.claim("k", "f", "10.0.0.1").complete("r");
    // Owner and group only (the umask may take more).
    EXPECT_EQ(fs::status(folder / "j").permissions() &
                  ~(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read),
              fs::perms::none);
}

// What another account (the operator's, here "nobody") makes of a journal that root left, and
// of a folder it may not write: the first is read and replaced by one of its own, the second
// refuses keyed calls saying what the account lacks. Runs in a child that drops root.
TEST(IdempotencyStore, AnotherAccountTakesOverAJournalLeftByRootOrSaysWhatItLacks) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a file as root and drop to another account";
    constexpr uid_t nobody = 65534;
    Folder folder;
    Clocks time;
    {
        IdempotencyStore store(time.options(folder / "j"));
        store.claim("k", "f", "10.0.0.1").complete("r");
    }
    fs::permissions(folder / "j", fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder / ".", fs::perms::all); // like the package's group-writable folder
    fs::create_directory(folder / "closed");       // root's, 0755
    const auto inChild = [&](const std::function<bool()>& check) {
        const pid_t child = fork();
        if (child == 0) {
            const bool ok = setgid(nobody) == 0 && setuid(nobody) == 0 && check();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_TRUE(inChild([&] {
        IdempotencyStore store(time.options(folder / "j"));
        IdempotencyStore::Claim kept = store.claim("k", "f", "10.0.0.1");
        return kept.kind() == Kind::Kept && kept.keptReply() == "r";
    }));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "j").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody) << "the journal is the account's own now";
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_TRUE(inChild([&] {
        IdempotencyStore store(time.options(folder / "closed" / "j"));
        IdempotencyStore::Claim refused = store.claim("k", "f", "10.0.0.1");
        return refused.kind() == Kind::Unrecorded &&
               refused.problem() ==
                   "Cannot open " + (folder / "closed" / "j").string() + ": Permission denied";
    }));
}

TEST(IdempotencyStore, AFailedWriteRefusesTheCallAndTheJournalMendsItself) {
    Folder folder;
    Clocks time;
    Reports reports;
    IdempotencyStore store(time.options(folder / "j"), &reports);
    store.claim("before", "f", "10.0.0.1").complete("r");
    // The disk is full: the file may not grow (the system's limit on a file's size).
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit full = old;
    full.rlim_cur = fs::file_size(folder / "j") + 10;
    setrlimit(RLIMIT_FSIZE, &full);
    const Kind refused = store.claim("during", "f", "10.0.0.1").kind();
    const Kind refusedAgain = store.claim("during2", "f", "10.0.0.1").kind();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(refused, Kind::Unrecorded);
    EXPECT_EQ(refusedAgain, Kind::Unrecorded);
    store.claim("after", "f", "10.0.0.1").complete("r2");
    const auto lines = reports.lines();
    EXPECT_EQ(count(lines, "error: Kept replies cannot be written: "), 1u) << reports.all();
    EXPECT_EQ(count(lines, "info: Kept replies are written again to "), 1u) << reports.all();
    ReplyJournal::ReadResult result;
    std::vector<std::string> keys;
    for (const auto& r : readBack(folder / "j", &result))
        keys.push_back(r.key);
    EXPECT_EQ(result.problem, "");
    EXPECT_EQ(keys, (std::vector<std::string>{"before", "before", "after", "after"}));
}

// The journal is due for a rewrite when a claim comes, and the disk has room for the rewritten
// file and a little more: whether the claim is refused or runs, the journal holds its claim
// exactly when it runs (a claim left in it for a call that did not run would make a retry after
// a restart "outcome unknown").
TEST(IdempotencyStore, AClaimIsInTheJournalExactlyWhenItsCallRuns) {
    Folder folder;
    Clocks time;
    IdempotencyOptions options = time.options(folder / "j");
    options.journalRewriteBytes = 0; // rewritten whenever it doubled
    IdempotencyStore store(options);
    store.claim("a", "f", "10.0.0.1").complete("r");
    // A running call with a long fingerprint makes the file more than twice its last rewrite.
    IdempotencyStore::Claim running = store.claim("big", std::string(30000, 'f'), "10.0.0.1");
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit full = old;
    // The rewrite drops a's second reply record (45 bytes); the new claim is 84 bytes.
    full.rlim_cur = fs::file_size(folder / "j") + 60;
    setrlimit(RLIMIT_FSIZE, &full);
    const Kind kind = store.claim("during", std::string(40, 'g'), "10.0.0.1").kind();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(kind == Kind::Run || kind == Kind::Unrecorded);
    std::size_t claims = 0;
    for (const auto& r : readBack(folder / "j"))
        claims += r.key == "during" ? 1 : 0;
    EXPECT_EQ(claims, kind == Kind::Run ? 1u : 0u) << (kind == Kind::Run ? "ran" : "refused");
}

} // namespace
} // namespace zelta::server::test
