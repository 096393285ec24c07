/*
 * Builds the "TTest" remote class that the server tests call, along with the Gate and Counter
 * helpers that let a test thread watch and steer calls running on session threads. Each method
 * closure captures the shared TestState, so counters record what ran and waits block until the
 * test opens a gate or a count is reached. Every wait gives up after a time limit and reports
 * false. The class's create hook makes one TestObject per instance; it numbers itself from the
 * created counter and records on which thread it was made and destroyed.
 */
#include "TestClass.h"

#include <boost/json/array.hpp>

#include <stdexcept>
#include <string>

namespace zelta::server::test {

namespace json = boost::json;

// The flag is set under the lock and waiters are notified after the lock is released. Nothing
// resets the flag, so every later wait returns at once.
void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}

bool Gate::wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // Returns true once the gate is open and false if the limit passes first; the predicate form
    // also absorbs spurious wakeups.
    return cv_.wait_for(lock, limit, [&] { return open_; });
}

// The first add returns 1. All waiters are woken because each may wait for a different count.
int Counter::add() {
    int n;
    {
        std::lock_guard lock(mutex_);
        n = ++n_;
    }
    cv_.notify_all();
    return n;
}

int Counter::value() const {
    std::lock_guard lock(mutex_);
    return n_;
}

bool Counter::waitFor(int n, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // True as soon as the count is at least n: after three adds, waitFor(2) returns at once.
    return cv_.wait_for(lock, limit, [&] { return n_ >= n; });
}

namespace {

class TestObject : public RemoteObject {
public:
    // The id is the new value of the created counter, so the first instance of a TestState is 1
    // and the next is 2. The constructing thread is recorded for the destructor's check.
    explicit TestObject(std::shared_ptr<TestState> state)
        : state_(std::move(state)), id_(state_->created.add()),
          thread_(std::this_thread::get_id()) {}
    ~TestObject() override {
        // Only ever clears the flag, so a single instance destroyed on another thread leaves it
        // false for the whole state.
        if (std::this_thread::get_id() != thread_)
            state_->createdAndDestroyedOnSameThread = false;
        state_->destroyed.add();
    }
    int id() const { return id_; }

private:
    std::shared_ptr<TestState> state_;
    int id_;
    std::thread::id thread_;
};

ArgSpec in(std::string name, ArgType type) {
    return {std::move(name), type, ArgDirection::In};
}

std::string packetText(int rows) {
    std::string text = R"({"fields":[{"name":"CODIGO","type":"integer","required":true},)"
                       R"({"name":"NOME","type":"string","width":40}],"rows":[)";
    // A comma goes before every row but the first. Rows = 2 gives [[0,"PRODUTO 0"],[1,"PRODUTO
    // 1"]], and zero or fewer rows give an empty array.
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            text += ',';
        text += "[" + std::to_string(i) + ",\"PRODUTO " + std::to_string(i) + "\"]";
    }
    return text + "]}";
}

} // namespace

RemoteClass testClass(std::shared_ptr<TestState> state) {
    using A = Arguments;
    // The downcast relies on the object having been made by the create hook below.
    auto self = [](RemoteObject& o) -> TestObject& { return static_cast<TestObject&>(o); };
    RemoteClass c;
    c.name = "TTest";
    // Each instance gets a copy of the shared pointer, so all instances share one TestState.
    c.create = [state] { return std::make_unique<TestObject>(state); };
    c.methods = {
        immediate({"Echo",
                   {in("Value", ArgType::String)},
                   ArgType::String,
                   [](RemoteObject&, A& a) { return Result(a[0]); }}),
        {"Types",
         {in("I", ArgType::Integer), in("W", ArgType::Word), in("D", ArgType::Double),
          in("S", ArgType::String), in("B", ArgType::Boolean), in("O", ArgType::Object),
          in("V", ArgType::Variant)},
         ArgType::Variant,
         [](RemoteObject&, A& a) {
             // Six of the seven arguments are returned: a[5], the object O, is left out.
             return Result(json::array{a[0], a[1], a[2], a[3], a[4], a[6]});
         }},
        {"Outs",
         {in("N", ArgType::Integer),
          {"V", ArgType::Variant, ArgDirection::InOut},
          {"Twice", ArgType::Integer, ArgDirection::Out}},
         ArgType::String,
         [](RemoteObject&, A& a) {
             // With N = 3 and V = 5, Twice becomes 6 and V becomes [5].
             a[2] = 2 * a[0].get_int64();
             a[1] = json::array{a[1]};
             return Result(json::value("done"));
         }},
        {"Swap",
         {{"A", ArgType::Variant, ArgDirection::InOut},
          {"B", ArgType::Variant, ArgDirection::InOut}},
         std::nullopt,
         [](RemoteObject&, A& a) {
             std::swap(a[0], a[1]);
             return Result();
         }},
        {"Nothing", {}, std::nullopt, [](RemoteObject&, A&) { return Result(); }},
        {"Fail",
         {},
         std::nullopt,
         [](RemoteObject&, A&) -> Result { throw std::runtime_error("Tabela não encontrada"); }},
        {"Reject",
         {in("Value", ArgType::String)},
         std::nullopt,
         [](RemoteObject&, A& a) -> Result {
             throw std::runtime_error("Value '" + std::string(a[0].get_string()) +
                                      "' is not accepted");
         }},
        {"FailWithCode",
         {},
         std::nullopt,
         [](RemoteObject&, A&) -> Result { throw RemoteError(-32010, "custom code"); }},
        {"InstanceId",
         {},
         ArgType::Integer,
         [self](RemoteObject& o, A&) { return Result(json::value(self(o).id())); }},
        {"Count",
         {},
         ArgType::Integer,
         [state](RemoteObject&, A&) { return Result(json::value(state->runs.add())); }},
        {"Add",
         {in("Quantity", ArgType::Double)},
         ArgType::Integer,
         [state](RemoteObject&, A& a) {
             // The run is counted before the check, so a call with a negative quantity still
             // counts before it fails.
             const int run = state->runs.add();
             if (a[0].get_double() < 0)
                 throw std::runtime_error("negative quantity");
             return Result(json::value(run));
         }},
        {"Slow",
         {},
         ArgType::String,
         [state](RemoteObject&, A&) {
             state->slowEntered.add();
             // The wait's result is not checked, so if the gate stays shut past the limit the call
             // still finishes and counts itself.
             state->slowGate.wait();
             state->slowFinished.add();
             return Result(json::value("slow done"));
         }},
        {"Watch",
         {{"Seconds", ArgType::Integer}},
         ArgType::String,
         [state](RemoteObject& self, A& a) {
             // Counted before the session check, so a test sees entry even when the call then
             // throws.
             state->watchEntered.add();
             const SessionContext* session = self.session();
             if (!session)
                 throw std::runtime_error("no session context");
             // The loop checks for abandonment every 10 ms until Seconds pass; with Seconds = 1
             // and nobody leaving, it returns "present" after about a second.
             const auto end =
                 std::chrono::steady_clock::now() + std::chrono::seconds(a[0].as_int64());
             while (std::chrono::steady_clock::now() < end) {
                 if (session->abandoned()) {
                     state->abandonedSeen.add();
                     return Result(json::value(session->address() + " abandoned"));
                 }
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
             return Result(json::value(session->address() + " present"));
         }},
        {"Meet",
         {},
         ArgType::String,
         [state](RemoteObject&, A&) {
             // Each call counts itself and waits for two: only calls that run at the same
             // time can both see two.
             state->meetings.add();
             // Fails when no second Meet call arrives within the wait's default limit.
             if (!state->meetings.waitFor(2))
                 throw std::runtime_error("no partner came");
             return Result(json::value("met"));
         }},
        {"Packet",
         {in("Rows", ArgType::Integer)},
         ArgType::Variant,
         [](RemoteObject&, A& a) {
             return Result::serialised(packetText(static_cast<int>(a[0].get_int64())));
         }},
        {"RawWithLineFeeds",
         {},
         ArgType::Variant,
         [](RemoteObject&, A&) { return Result::serialised("{\n\"a\":\n[1,\n2]\n}"); }},
    };
    return c;
}

} // namespace zelta::server::test
