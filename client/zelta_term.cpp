// zelta-term: the command-line terminal of ZeltaMobileServer, for people and scripts.
//
//   zelta-term call TServerMethods1.EchoString abc      ->  abc - Port: 211
//   zelta-term methods
//   zelta-term records dsEstoque --param NM=%CAFE%
//   echo '{"id":1,"method":"DSAdmin.GetPlatformName"}' | zelta-term raw
//
// Exit status: 0 done; 1 the server answered with an error; 2 wrong command line or
// arguments; 3 no connection (or it broke, or timed out).

#include "client/ArgumentConversion.h"
#include "client/DataPacket.h"
#include "client/Errors.h"
#include "client/MethodCatalogue.h"
#include "client/PacketTable.h"
#include "client/PrettyJson.h"
#include "client/ProviderCalls.h"
#include "client/RpcConnection.h"

#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace json = boost::json;
using namespace zelta::client;

namespace {

// main maps each kind of exception to one of these statuses.
enum ExitCode { Done = 0, ServerError = 1, UsageError = 2, NoConnection = 3 };

struct Target {
    std::string host = "localhost";
    int port = 211;
    // The default here is 30 seconds, not RpcConnection's 10-second default.
    double timeoutSeconds = 30;

    RpcConnection connect() const {
        // Seconds become milliseconds by truncation, so 2.5 gives 2500 ms.
        auto timeout = std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
        // --port is checked to 1..65535, so the cast keeps its value.
        return RpcConnection(host, static_cast<std::uint16_t>(port), timeout);
    }
};

// Strings are written raw, without quotes or escapes, so "abc - Port: 211" prints just like that;
// every other value goes through prettyJson.
void printValue(const json::value& v) {
    if (v.is_string())
        std::cout.write(v.get_string().data(), static_cast<std::streamsize>(v.get_string().size()))
            << '\n';
    else
        std::cout << prettyJson(v) << '\n';
}

// The catalogue, or nothing when the server does not describe its methods: the call then
// goes out with its arguments as JSON where they parse, and the server judges them.
std::optional<MethodCatalogue> tryCatalogue(RpcConnection& connection) {
    // Only a remote error or an invalid_argument from reading the descriptions falls back;
    // connection errors still reach main and exit with 3.
    try {
        return MethodCatalogue::load(connection);
    } catch (const RemoteCallError& e) {
        std::cerr << "note: the server does not describe its methods (" << e.what()
                  << "); arguments go as JSON where they parse, else as text\n";
    } catch (const std::invalid_argument& e) {
        std::cerr << "note: the server's method descriptions could not be read (" << e.what()
                  << "); arguments go as JSON where they parse, else as text\n";
    }
    return std::nullopt;
}

int runCall(const Target& target, const std::string& name, const std::vector<std::string>& args,
            const std::string& key) {
    RpcConnection connection = target.connect();
    std::optional<MethodCatalogue> catalogue = tryCatalogue(connection);
    // A catalogue that does not know the name also gives nullptr, and the arguments then go as
    // JSON where they parse, else as text.
    const MethodDescription* method = catalogue ? catalogue->find(name) : nullptr;
    json::array params;
    if (method) {
        params = convertArguments(*method, args);
    } else {
        // Unknown here: the server's own reply says so in its words.
        for (const std::string& a : args)
            params.push_back(jsonOrString(a));
    }
    // When the method is found, the catalogue's own spelling of its name is sent.
    printValue(connection.call(method ? method->name : name, std::move(params), key));
    return Done;
}

// Unlike call, there is no fallback here: a server that does not describe its methods makes this
// exit with 1.
int runMethods(const Target& target) {
    RpcConnection connection = target.connect();
    MethodCatalogue catalogue = MethodCatalogue::load(connection);
    for (const MethodDescription& m : catalogue.methods())
        std::cout << m.signature() << '\n';
    return Done;
}

// Returns 0 once the server closes; relay's exceptions decide every other status.
int runRaw(const Target& target) {
    RpcConnection connection = target.connect();
    connection.relay(std::cin, std::cout);
    return Done;
}

struct RecordsOptions {
    std::string provider;
    std::vector<std::string> params;
    int count = -1;
    std::optional<std::string> ownerData;
    std::vector<std::string> columns;
    bool json = false;
};

// Assignments are parsed before connecting, so a malformed --param exits with 2 without touching
// the network.
int runRecords(const Target& target, const RecordsOptions& options) {
    std::vector<ParamAssignment> assignments;
    for (const std::string& p : options.params)
        assignments.push_back(parseAssignment(p));
    json::value ownerData = options.ownerData ? jsonOrString(*options.ownerData) : nullptr;

    RpcConnection connection = target.connect();
    // Option 1 asks for field descriptions; null params keep the provider's current list unless
    // assignments replace it below.
    RecordsRequest request{options.provider, options.count, 1, nullptr, ownerData};
    // AS_GetParams is asked only when parameters are assigned, to learn their declared types.
    if (!assignments.empty()) {
        json::value declared;
        try {
            declared = getParams(connection, options.provider, ownerData);
        } catch (const RemoteCallError&) {
            // No declared types (a provider without a data set, say): the values go as text,
            // and AS_GetRecords reports what is wrong.
        }
        // When the query failed, `declared` stays null, and every value is then added as a string.
        request.params = buildParameterList(declared, assignments);
    }
    Records records = getRecords(connection, request);
    // With --json even a null packet is printed, as JSON null.
    if (options.json) {
        std::cout << prettyJson(records.packet) << '\n';
        return Done;
    }
    if (records.packet.is_null()) {
        std::cout << "(no packet)\n";
        return Done;
    }
    TableOptions table;
    table.columns = options.columns;
    // An empty column list shows every column.
    std::cout << renderTable(DataPacket(records.packet), table);
    return Done;
}

// The three options fill `target`, which every subcommand uses.
void addConnectionOptions(CLI::App& app, Target& target) {
    app.add_option("--host", target.host, "server name or address (IPv4 or IPv6)")
        ->capture_default_str();
    app.add_option("--port", target.port, "server TCP port")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    app.add_option("--timeout", target.timeoutSeconds,
                   "seconds to wait for the connection and for each reply")
        ->check(CLI::Range(0.001, 1e6))
        ->capture_default_str();
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"zelta-term: calls the remote methods of a ZeltaMobileServer from the command "
                 "line."};
    // Exactly one subcommand must be given; otherwise parsing fails and the program exits with 2.
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 the server answered with an error, 2 wrong command line "
               "or arguments, 3 no connection.\nArguments that begin with '-' go after '--'.");
    Target target;
    addConnectionOptions(app, target);

    std::string callName, key;
    std::vector<std::string> callArgs;
    CLI::App* call = app.add_subcommand(
        "call", "call a remote method; each ARG is converted to the type the server's own "
                "description of the method asks for (out arguments are left out)");
    call->add_option("NAME", callName, "remote name, e.g. TServerMethods1.EchoString")->required();
    call->add_option("ARG", callArgs, "the in and in-out arguments, in order");
    call->add_option("--key", key,
                     "idempotency key: a retry with the same key gets the first reply instead "
                     "of running again");

    CLI::App* methods = app.add_subcommand("methods", "list the remote methods and arguments");

    app.add_subcommand("raw", "send JSON-RPC lines from standard input, print each reply line");

    RecordsOptions records;
    CLI::App* recordsCmd = app.add_subcommand("records", "read a provider's records as a table");
    recordsCmd->add_option("PROVIDER", records.provider, "provider name, e.g. dsEstoque")
        ->required();
    recordsCmd->add_option("--param", records.params,
                           "NAME=VALUE of a provider parameter (repeat for more)");
    recordsCmd->add_option("--count", records.count, "records wanted, -1 for all")
        ->capture_default_str();
    recordsCmd->add_option("--owner-data", records.ownerData,
                           "owner data: JSON, or a text when it is not JSON");
    recordsCmd
        ->add_option("--columns", records.columns,
                     "the columns to show, comma-separated (default: all)")
        ->delimiter(',');
    recordsCmd->add_flag("--json", records.json, "print the data packet as JSON");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error; status 0, as for --help, maps to Done, and any
        // other parse failure to 2.
        int status = app.exit(e);
        return status == 0 ? Done : UsageError;
    }

    // An empty --key is rejected before connecting; leaving the option out keeps `key` empty, and
    // then no key is sent.
    if (call->count("--key") > 0 && key.empty()) {
        std::cerr << "zelta-term: --key needs a key of 1 to 128 characters, unique for the "
                     "action (a UUID, say).\n";
        return UsageError;
    }
    try {
        if (call->parsed())
            return runCall(target, callName, callArgs, key);
        if (methods->parsed())
            return runMethods(target);
        if (recordsCmd->parsed())
            return runRecords(target, records);
        // Since exactly one subcommand is required, reaching this line means raw was chosen.
        return runRaw(target);
    } catch (const RemoteCallError& e) {
        // The server's code and message go to stderr, and the exit status is 1.
        std::cerr << "error " << e.code() << ": " << e.what() << '\n';
        // What a script branches on, one JSON line after the message.
        if (!e.data().is_null())
            std::cerr << "data: " << boost::json::serialize(e.data()) << '\n';
        return ServerError;
    } catch (const ArgumentError& e) {
        std::cerr << "zelta-term: " << e.what() << '\n';
        return UsageError;
    } catch (const ConnectionError& e) {
        std::cerr << "zelta-term: " << e.what() << '\n'
                  << "Check that ZeltaMobileServer is running on " << target.host
                  << " with its server started on port " << target.port
                  << " (after a stop, press \"Iniciar\" in its window), and that no firewall "
                     "blocks that port.\n";
        return NoConnection;
    } catch (const std::exception& e) {
        std::cerr << "zelta-term: " << e.what() << '\n';
        return ServerError;
    }
}
