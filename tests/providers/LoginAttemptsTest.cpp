// Log-ins through dspFuncionarios on a real database: the failed ones are counted per address
// and logged with the address and the employee's code (never the password); past the free ones
// an attempt waits, also a right one, while another address does not; a read that only wants
// field descriptions, or goes on with records already found, is no attempt.

#include "tests/providers/ProviderFixture.h"

#include "session/LoginGuard.h"

#include <gmock/gmock.h>

#include <mutex>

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
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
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

} // namespace
} // namespace zelta::tests
