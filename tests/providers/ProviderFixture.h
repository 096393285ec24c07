#pragma once
// What the provider tests share: a fresh database, a live session module on it, and the
// provider operations and handler methods called exactly as the server's dispatcher calls them.

#include "server/RemoteClass.h"
#include "session/ServerClass.h"
#include "session/ServerMethods.h"
#include "tests/support/LiveSession.h"
#include "tests/support/TestDatabase.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelta::tests {

struct Records {
    boost::json::value packet; // null after a reset with Count 0
    std::int64_t recsOut = 0;
    boost::json::value ownerData;
    const boost::json::array& rows() const; // the packet's rows
};

struct Updates {
    boost::json::value failed;
    std::int64_t errorCount = 0;
};

class ProviderTest : public ::testing::Test {
protected:
    explicit ProviderTest(test::Seed seed = test::Seed::Small, std::string extraSql = {});

    // Runs a provider operation or handler method by name with its arguments in interface
    // order (Out arguments as null). Returns the result; `args` holds the Out and InOut values.
    boost::json::value call(std::string_view method, server::Arguments& args);
    boost::json::value call(std::string_view method, server::Arguments&& args) {
        return call(method, args);
    }
    // The error message a call fails with, or "" when it does not fail.
    std::string failure(std::string_view method, server::Arguments args);

    Records getRecords(std::string_view provider, std::int64_t count = -1, std::int64_t options = 1,
                       boost::json::value params = nullptr, boost::json::value ownerData = nullptr,
                       std::string commandText = {});
    Updates applyUpdates(std::string_view provider, boost::json::value delta,
                         std::int64_t maxErrors = -1);
    void execute(std::string_view provider, boost::json::value params = nullptr);

    std::int64_t count(const std::string& sql) const;

    test::TestDatabase db;
    test::LiveSession live{db}; // live.window: the notices the session hands over
    std::unique_ptr<session::TServerMethods1> module = live.module();
};

// Runs a provider operation or handler method of the session class on `module`, as the
// dispatcher does; a packet written as text is parsed back (which also proves it is JSON).
boost::json::value invokeMethod(server::RemoteObject& module, std::string_view method,
                                server::Arguments& args);

// {"name":..., "type":..., "direction":"input", "value":...}
boost::json::value param(std::string_view name, std::string_view type, boost::json::value value);

} // namespace zelta::tests
