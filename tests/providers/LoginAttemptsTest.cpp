// Log-ins through dspFuncionarios on a real database: the failed ones are counted per address
// and logged with the address and the employee's code (never the password); past the free ones
// an attempt waits, also a right one, while another address does not; a read that only wants
// field descriptions, or goes on with records already found, is no attempt.

#include "tests/providers/ProviderFixture.h"

#include "session/LoginGuard.h"

#include <gmock/gmock.h>

#include <mutex>
#include <thread>

namespace zelta::tests {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RecordedLogins : public session::DatabaseEvents {
public:
    void loginFailed(const std::string& address, std::string_view employee, std::uint32_t failures,
                     std::chrono::milliseconds nextWait) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(address + " " + std::string(employee) + " " + std::to_string(failures) +
                         " " + std::to_string(nextWait.count()));
    }
    void loginSucceeded(const std::string& address, std::string_view employee) override {
        std::lock_guard lock(mutex_);
        successes_.push_back(address + " " + std::string(employee));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> successes() const {
        std::lock_guard lock(mutex_);
        return successes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> successes_;
};

class Terminal : public server::SessionContext {
public:
    explicit Terminal(std::string address) : address_(std::move(address)) {}
    const std::string& address() const override { return address_; }
    bool abandoned() const override { return false; }

private:
    std::string address_;
};

class LoginAttempts : public ProviderTest {
protected:
    LoginAttempts() {
        auto env = live.environment();
        env.loginGuard = guard;
        env.databaseEvents = &log;
        for (auto* t : {&guesser, &waiter}) {
            modules.push_back(std::make_unique<session::TServerMethods1>(env));
            modules.back()->setSession(t);
        }
    }
    // Rows found for the pair, as the terminal at `index` asks.
    std::size_t logIn(std::size_t index, const char* password, int code, std::int64_t count = -1) {
        server::Arguments args{
            "dspFuncionarios",
            count,
            nullptr,
            1,
            "",
            json::array{param("SENHA", "string", password), param("COD_FUNC", "integer", code)},
            nullptr};
        invokeMethod(*modules[index], "AS_GetRecords", args);
        return static_cast<std::size_t>(args[2].as_int64());
    }

    std::shared_ptr<session::LoginGuard> guard = std::make_shared<session::LoginGuard>(
        session::LoginGuardLimits{.freeFailures = 2, .firstWait = 300ms, .longestWait = 1200ms});
    RecordedLogins log;
    Terminal guesser{"10.0.0.66"};
    Terminal waiter{"192.168.0.31"};
    std::vector<std::unique_ptr<session::TServerMethods1>> modules;
};

TEST_F(LoginAttempts, FailuresAreCountedPerAddressAndSlowOnlyThatAddress) {
    EXPECT_EQ(logIn(0, "0000", 101), 0u);
    const auto second = Clock::now();
    EXPECT_EQ(logIn(0, "0001", 101), 0u);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("10.0.0.66 101 1 0", "10.0.0.66 101 2 300"));

    // The third attempt comes at least the wait after the second, right password or not.
    EXPECT_EQ(logIn(0, "1234", 101), 1u);
    EXPECT_GE(Clock::now() - second, 300ms);
    // Another address has its own count: its first mistake costs nothing.
    EXPECT_EQ(logIn(1, "9999", 101), 0u);
    EXPECT_EQ(logIn(1, "1234", 101), 1u);
    EXPECT_EQ(log.lines().back(), "192.168.0.31 101 1 0");
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("0000"), std::string::npos) << "never the password";
}

// How long an attempt took.
template <class F> Clock::duration timed(F&& attempt) {
    const auto start = Clock::now();
    attempt();
    return Clock::now() - start;
}

TEST_F(LoginAttempts, ARightLogInEndsTheWaitItsOwnMistakesEarned) {
    for (const char* wrong : {"0000", "0001", "0002", "0003"})
        EXPECT_EQ(logIn(1, wrong, 101), 0u);
    // The right password waits its turn too: nobody knows it is right before it runs.
    EXPECT_GE(timed([&] { EXPECT_EQ(logIn(1, "1234", 101), 1u); }), 300ms);
    // Then the waiter's log-ins run at once, and each is logged with address and code.
    for (int i = 0; i < 3; ++i) {
        const auto now = Clock::now();
        EXPECT_EQ(guard->admit("192.168.0.31", now), now) << "the next attempt waits for nothing";
        EXPECT_EQ(logIn(1, "1234", 101), 1u);
    }
    EXPECT_THAT(log.successes(), ::testing::Each(::testing::Eq("192.168.0.31 101")));
    EXPECT_EQ(log.successes().size(), 4u);
}

TEST_F(LoginAttempts, ARightLogInNeverClearsWhatGuessingAnotherCodeEarned) {
    // A guesser who knows Maria's password (101) guesses João's (102) between her log-ins.
    std::vector<Clock::duration> guesses;
    for (const char* guess : {"0000", "0001", "0002", "0003", "0004"}) {
        guesses.push_back(timed([&] { EXPECT_EQ(logIn(0, guess, 102), 0u); }));
        EXPECT_EQ(logIn(0, "1234", 101), 1u);
    }
    EXPECT_LT(guesses[0], 300ms);
    EXPECT_GE(guesses[3], 300ms) << "the guesses go on waiting";
    EXPECT_EQ(log.lines().back(), "10.0.0.66 102 5 1200");
}

TEST_F(LoginAttempts, FieldDescriptionsAndTheRestOfAReadAreNoAttempt) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(logIn(0, "0000", 101, 0), 0u);
    EXPECT_TRUE(log.lines().empty());
    // Count 1 finds Maria and leaves the read open; the next call reads on and finds nobody.
    EXPECT_EQ(logIn(0, "1234", 101, 1), 1u);
    server::Arguments more{"dspFuncionarios", 1, nullptr, 0, "", nullptr, nullptr};
    invokeMethod(*modules[0], "AS_GetRecords", more);
    EXPECT_EQ(more[2].as_int64(), 0);
    EXPECT_TRUE(log.lines().empty());
    // New parameters start a new read even though the last was left open: an attempt.
    EXPECT_EQ(logIn(0, "1234", 101, 1), 1u);
    EXPECT_EQ(logIn(0, "0000", 102, 1), 0u);
    EXPECT_EQ(log.lines().size(), 1u);
}

// The other ways a terminal can tell a right password from a wrong one, each an attempt as a
// read of records is: counted, logged, and slowed (or, inside the changes of one call, which
// cannot wait, refused) past the free failures. Each returns whether the pair is right.
class LoginSideDoors;
struct SideDoor {
    const char* name;
    bool (*tryPair)(LoginSideDoors& t, const char* password);
};

class LoginSideDoors : public LoginAttempts, public ::testing::WithParamInterface<SideDoor> {
public:
    json::array pair(const char* password) {
        return json::array{param("SENHA", "string", password), param("COD_FUNC", "integer", 101)};
    }
    json::value getRecords(std::int64_t count, json::value params) {
        server::Arguments args{"dspFuncionarios", count,  nullptr, 1, "",
                               std::move(params), nullptr};
        invokeMethod(*modules[0], "AS_GetRecords", args);
        return args[2];
    }
    // Deleting Maria (found with her right pair by the waiter's terminal) applies without
    // error exactly when the guesser's parameters find her.
    bool deleteApplies() {
        server::Arguments read{"dspFuncionarios", -1, nullptr, 1, "", pair("1234"), nullptr};
        const auto packet = invokeMethod(*modules[1], "AS_GetRecords", read);
        const json::object delta{
            {"fields", packet.at("fields")},
            {"changes",
             json::array{json::object{{"kind", "delete"}, {"old", packet.at("rows").at(0)}}}}};
        server::Arguments apply{"dspFuncionarios", delta, -1, nullptr, nullptr};
        const auto failed = invokeMethod(*modules[0], "AS_ApplyUpdates", apply);
        lastFailure = json::serialize(failed);
        return apply[3].as_int64() == 0;
    }
    void execute(const char* password) {
        server::Arguments args{"dspFuncionarios", "", pair(password), nullptr};
        invokeMethod(*modules[0], "AS_Execute", args);
    }
    std::string lastFailure;
};

const SideDoor sideDoors[] = {
    {"FieldDescriptionsThenOneRecord",
     [](LoginSideDoors& d, const char* password) {
         d.getRecords(0, d.pair(password));
         // Two asked, so that the read ends here: the next pair starts a new one.
         return d.getRecords(2, nullptr).as_int64() == 1;
     }},
    {"ExecuteThenDelete",
     [](LoginSideDoors& d, const char* password) {
         d.execute(password);
         return d.deleteApplies();
     }},
    {"FieldDescriptionsThenDelete",
     [](LoginSideDoors& d, const char* password) {
         d.getRecords(0, d.pair(password));
         return d.deleteApplies();
     }},
};

TEST_P(LoginSideDoors, AreAttemptsCountedAndSlowedAsAnyLogIn) {
    const SideDoor& door = GetParam();
    EXPECT_FALSE(door.tryPair(*this, "0000"));
    const auto second = Clock::now();
    EXPECT_FALSE(door.tryPair(*this, "0001"));
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("10.0.0.66 101 1 0", "10.0.0.66 101 2 300"));
    // The next attempt comes the wait after the last, or is refused while it has not passed.
    const bool right = door.tryPair(*this, "1234");
    if (right)
        EXPECT_GE(Clock::now() - second, 300ms);
    else
        EXPECT_NE(lastFailure.find("Too many failed log-ins from 10.0.0.66"), std::string::npos)
            << lastFailure;
    std::this_thread::sleep_for(1300ms); // past the longest wait
    EXPECT_TRUE(door.tryPair(*this, "1234")) << lastFailure;
    // The waiter's terminal was never slowed: its one read found Maria at once.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("192.168.0.31"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Paths, LoginSideDoors, ::testing::ValuesIn(sideDoors),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelta::tests
