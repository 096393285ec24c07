#include "tests/providers/ProviderFixture.h"

#include "session/ProviderSet.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace zelta::tests {

namespace json = boost::json;

const json::array& Records::rows() const {
    if (!packet.is_object()) {
        throw std::runtime_error("no packet");
    }
    return packet.at("rows").as_array();
}

ProviderTest::ProviderTest(test::Seed seed, std::string extraSql)
    : db(test::TestDatabase::embedded(seed, extraSql)) {}

json::value invokeMethod(server::RemoteObject& module, std::string_view method,
                         server::Arguments& args) {
    auto specs = session::providerOperations();
    for (auto& m : session::handlerMethods()) {
        specs.push_back(std::move(m));
    }
    for (const auto& spec : specs) {
        if (spec.name == method) {
            if (spec.args.size() != args.size()) {
                throw std::logic_error("wrong argument count in the test for " + spec.name);
            }
            auto result = spec.invoke(module, args);
            if (!result.json.empty()) {
                return json::parse(result.json);
            }
            return result.value;
        }
    }
    throw std::logic_error("no method " + std::string(method));
}

json::value ProviderTest::call(std::string_view method, server::Arguments& args) {
    return invokeMethod(*module, method, args);
}

std::string ProviderTest::failure(std::string_view method, server::Arguments args) {
    try {
        call(method, args);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

Records ProviderTest::getRecords(std::string_view provider, std::int64_t count,
                                 std::int64_t options, json::value params, json::value ownerData,
                                 std::string commandText) {
    server::Arguments args{json::string(provider),    count,  nullptr,  options,
                           json::string(commandText), params, ownerData};
    Records r;
    r.packet = call("AS_GetRecords", args);
    r.recsOut = args[2].as_int64();
    r.ownerData = args[6];
    return r;
}

Updates ProviderTest::applyUpdates(std::string_view provider, json::value delta,
                                   std::int64_t maxErrors) {
    server::Arguments args{json::string(provider), delta, maxErrors, nullptr, nullptr};
    Updates u;
    u.failed = call("AS_ApplyUpdates", args);
    u.errorCount = args[3].as_int64();
    return u;
}

void ProviderTest::execute(std::string_view provider, json::value params) {
    server::Arguments args{json::string(provider), "", params, nullptr};
    call("AS_Execute", args);
}

std::int64_t ProviderTest::count(const std::string& sql) const {
    return std::get<std::int64_t>(db.scalar(sql));
}

json::value param(std::string_view name, std::string_view type, json::value value) {
    return json::object{{"name", name}, {"type", type}, {"direction", "input"}, {"value", value}};
}

} // namespace zelta::tests
