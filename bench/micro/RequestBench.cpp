// A request line's way through the server up to the method: reading its JSON, finding the
// method in the catalogue and checking its arguments, and the whole way from line to reply
// for EchoString on the real session class (which needs no database).

#include "server/ArgumentReader.h"
#include "server/BuiltinClasses.h"
#include "server/Catalogue.h"
#include "server/ReplyBuffer.h"
#include "server/RpcSession.h"
#include "session/ServerClass.h"
#include "session/ServerMethods.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>

#include <memory>
#include <string>

namespace {

using namespace zelta;

// What a terminal sends when a waiter adds an item, and when it tests the link.
const std::string insertLine =
    R"({"jsonrpc":"2.0","id":17,"method":"TServerMethods1.Insert_Mt","params":[5,1234,"1021",)"
    R"("Heineken Long Neck",2,"sem gelo",101,"Maria da Silva","10.0.0.21",1]})";
const std::string echoLine =
    R"({"jsonrpc":"2.0","id":18,"method":"TServerMethods1.EchoString","params":["Mesa 12"]})";

// The catalogue as the server builds it at start, with the real session class.
std::shared_ptr<const server::Catalogue> catalogue() {
    static const std::shared_ptr<const server::Catalogue> built = [] {
        auto c = std::make_shared<server::Catalogue>();
        c->add(server::adminClass(*c));
        c->add(server::metadataClass(*c));
        session::SessionEnvironment env;
        env.transportPort = [] { return 211; };
        c->add(session::serverMethodsClass(env));
        return c;
    }();
    return built;
}

void ParseRequestLine(benchmark::State& state) {
    boost::json::parser parser; // reused, as a session reuses its own
    for (auto _ : state) {
        parser.reset();
        parser.write(insertLine.data(), insertLine.size());
        benchmark::DoNotOptimize(parser.release());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * insertLine.size()));
}
BENCHMARK(ParseRequestLine);

// Finding Insert_Mt by its name (as sent, in any case) and checking its ten arguments. Each
// round starts from a copy of the parsed params, since the check moves the values out.
void DispatchInsertMt(benchmark::State& state) {
    auto cat = catalogue();
    const boost::json::value request = boost::json::parse(insertLine);
    const boost::json::value& params = request.at("params");
    for (auto _ : state) {
        const server::CatalogueEntry* entry = cat->find("TServerMethods1.Insert_Mt");
        boost::json::value copy = params;
        server::Arguments args = server::readArguments(*entry->method, &copy);
        benchmark::DoNotOptimize(args.data());
    }
}
BENCHMARK(DispatchInsertMt);

// The same copy alone, to subtract from the above.
void CopyInsertMtParams(benchmark::State& state) {
    const boost::json::value request = boost::json::parse(insertLine);
    const boost::json::value& params = request.at("params");
    for (auto _ : state) {
        boost::json::value copy = params;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyInsertMtParams);

// A whole EchoString line to its reply text on a session with its module already made.
void EchoLineToReply(benchmark::State& state) {
    server::RpcSession session(catalogue(), nullptr);
    server::ReplyBuffer out;
    session.handleLine(echoLine, out); // makes the session module
    for (auto _ : state) {
        out.clear();
        session.handleLine(echoLine, out);
        benchmark::DoNotOptimize(out.pieces().data());
    }
}
BENCHMARK(EchoLineToReply);

} // namespace
