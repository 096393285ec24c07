#include "tests/fuzz/RequestHarness.h"

#include "server/BuiltinClasses.h"
#include "server/Catalogue.h"
#include "server/IdempotencyStore.h"
#include "server/LineFramer.h"
#include "server/ReplyBuffer.h"
#include "server/RpcSession.h"
#include "session/DatabaseSettings.h"
#include "session/ServerClass.h"
#include "tests/support/TestDatabase.h"

#include <boost/json.hpp>

#include <cstdint>
#include <limits>

namespace zelta::fuzz {

namespace json = boost::json;

namespace {

// The window's operations go nowhere: a fuzzed session may ask for anything.
class NoWindow : public session::WindowOperations {
public:
    void setCaption(const std::string&) override {}
    void showMessage(const std::string&, session::MessageIcon, const std::string&) override {}
    void requestTerminate() override {}
};

// Reads every text an event carries, as the operator's log does, so that a text that outlived
// the line it came from shows up under AddressSanitizer.
class ReadingEvents : public server::ServerEvents {
public:
    void errorReplied(const std::string& peer, std::string_view method, int code,
                      std::string_view message) override {
        last_ = peer + std::string(method) + std::to_string(code) + std::string(message);
    }
    void keptReplyAnswered(const std::string& peer, std::string_view method) override {
        last_ = peer + std::string(method);
    }

private:
    std::string last_;
};

void checkOne(const json::value& reply, std::vector<std::string>& problems) {
    if (!reply.is_object()) {
        problems.push_back("a reply that is not an object: " + json::serialize(reply));
        return;
    }
    const auto& o = reply.get_object();
    const auto* version = o.if_contains("jsonrpc");
    if (!version || *version != json::value("2.0"))
        problems.push_back("a reply without \"jsonrpc\":\"2.0\": " + json::serialize(reply));
    const auto* id = o.if_contains("id");
    if (!id || !(id->is_null() || id->is_number() || id->is_string()))
        problems.push_back("a reply without a valid id: " + json::serialize(reply));
    const auto* result = o.if_contains("result");
    const auto* error = o.if_contains("error");
    if ((result != nullptr) == (error != nullptr)) {
        problems.push_back("a reply with neither or both of result and error: " +
                           json::serialize(reply));
        return;
    }
    if (error) {
        const auto* code = error->is_object() ? error->get_object().if_contains("code") : nullptr;
        const auto* message =
            error->is_object() ? error->get_object().if_contains("message") : nullptr;
        static const std::vector<std::int64_t> codes = {-32700, -32600, -32601, -32602, -32000};
        if (!code || !code->is_int64() ||
            std::find(codes.begin(), codes.end(), code->get_int64()) == codes.end())
            problems.push_back("an error with an unknown code: " + json::serialize(reply));
        if (!message || !message->is_string() || message->get_string().empty())
            problems.push_back("an error without a message: " + json::serialize(reply));
        // Every refusal carries what a program branches on (docs/protocol.md).
        const auto* data = error->is_object() ? error->get_object().if_contains("data") : nullptr;
        if (!data || !data->is_object() || data->get_object().empty())
            problems.push_back("an error without data: " + json::serialize(reply));
    }
}

} // namespace

std::vector<std::string> replyProblems(std::string_view text) {
    std::vector<std::string> problems;
    if (text.empty())
        return problems; // a notification
    if (text.back() != '\n') {
        problems.push_back("a reply that does not end its line");
        return problems;
    }
    text.remove_suffix(1);
    if (text.find('\n') != std::string_view::npos) {
        problems.push_back("a reply with a line feed inside");
        return problems;
    }
    boost::system::error_code ec;
    const json::value reply = json::parse(text, ec);
    if (ec) {
        problems.push_back("a reply that is not JSON (" + ec.message() +
                           "): " + std::string(text.substr(0, 200)));
        return problems;
    }
    if (reply.is_array()) {
        if (reply.get_array().empty())
            problems.push_back("an empty batch reply");
        for (const auto& r : reply.get_array())
            checkOne(r, problems);
    } else {
        checkOne(reply, problems);
    }
    return problems;
}

struct RequestHarness::Parts {
    Parts()
        : database(test::TestDatabase::embedded(test::Seed::Small)),
          settings({database.path(), database.password()}) {
        auto c = std::make_shared<server::Catalogue>();
        c->add(server::adminClass(*c));
        c->add(server::metadataClass(*c));
        session::SessionEnvironment env;
        env.settings = &settings;
        env.window = &window;
        env.transportPort = [] { return 211; };
        // Every input comes from one address and many try log-ins: the guard's waits would make
        // later inputs wait on the failures of earlier ones, up to a minute each. Its counting
        // still runs; its waits have tests of their own.
        session::LoginGuardLimits noWaits;
        noWaits.freeFailures = std::numeric_limits<std::uint32_t>::max();
        env.loginGuard = std::make_shared<session::LoginGuard>(noWaits);
        c->add(session::serverMethodsClass(env));
        catalogue = std::move(c);
    }
    test::TestDatabase database;
    // Keeps the database open in the engine between sessions: without it every session's
    // attachment would open the file anew.
    firebird::Attachment keeper{database.params()};
    session::FixedDatabaseSettings settings;
    NoWindow window;
    std::shared_ptr<const server::Catalogue> catalogue;
};

RequestHarness::RequestHarness() : parts_(std::make_unique<Parts>()) {}
RequestHarness::~RequestHarness() = default;

std::vector<std::string> RequestHarness::run(std::string_view bytes) {
    std::vector<std::string> problems;
    // A store of its own, so that an input's replies do not hang on the inputs before it.
    server::IdempotencyStore store;
    ReadingEvents events;
    server::SessionTrace trace{&events, "192.0.2.7:50122", 0, "192.0.2.7"};
    server::RpcSession rpc(parts_->catalogue, &store, &trace);
    server::LineFramer framer(maxLine);
    server::ReplyBuffer out;
    // The network delivers a line in pieces of any size; the input's length picks one.
    const std::size_t piece = 1 + bytes.size() % 61;
    while (!bytes.empty()) {
        const auto chunk = bytes.substr(0, piece);
        bytes.remove_prefix(chunk.size());
        const auto status = framer.consume(chunk, [&](std::string_view line) {
            rpc.handleLine(line, out);
            for (auto& p : replyProblems(out.joined()))
                problems.push_back(std::move(p));
            out.clear();
        });
        if (status == server::LineFramer::Status::TooLong) {
            // What the lines before left in the session meets the over-long one.
            rpc.replyTooLarge(out, maxLine);
            for (auto& p : replyProblems(out.joined()))
                problems.push_back(std::move(p));
            break;
        }
    }
    return problems;
}

} // namespace zelta::fuzz
