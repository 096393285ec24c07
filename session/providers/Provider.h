#pragma once
// A data provider: a name, at most one data set and the events attached to it, and the
// provider calls that terminals make on it (records, execute, parameters, changes, data and
// row requests).

#include "session/providers/DataSet.h"
#include "session/providers/UpdateRecord.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelta::session {
class DatabaseConnection;
}

namespace zelta::session::providers {

struct ProviderEvents {
    // Before records are fetched, with the owner data the terminal sent; what it leaves there
    // goes back to the terminal.
    std::function<void(boost::json::value& ownerData)> beforeGetRecords;
    // A data request; the answer goes back to the terminal.
    std::function<boost::json::value(const boost::json::value& input)> onDataRequest;
    // Before each changed record is applied; setting `applied` marks it done.
    std::function<void(const UpdateRecord& record, bool& applied)> beforeUpdateRecord;
    // For a statement that checks a log-in (its rows say whether a password is right): every
    // run of it that a terminal can learn from, whatever the operation (records, continuing a
    // read, an execute, the searches of applied changes), is an attempt. `beforeRun` comes
    // before it: it may wait when `mayWait` (no transaction held), and throws to refuse it.
    // `afterRun` comes once the terminal can tell the outcome, with whether a row was found
    // and the parameters it ran with; a run whose rows nobody read has none.
    std::function<void(bool mayWait)> beforeRun;
    std::function<void(bool found, const db::ParamList& params)> afterRun;
};

// The changes one apply-updates call takes at most: each searches the provider's whole query
// (twice for a modification or a deletion), and nothing a provider applies reaches the database,
// so a real terminal sends a handful.
inline constexpr std::size_t maxChangesPerCall = 100;

// Options of a request for records.
inline constexpr std::int32_t withFieldDescriptions = 1;
inline constexpr std::int32_t resetOption = 2;

class Provider {
public:
    // `dataSet` null: the provider serves data requests only.
    Provider(std::string name, DataSet* dataSet, DatabaseConnection& connection,
             ProviderEvents events);

    const std::string& name() const { return name_; }

    struct Records {
        std::optional<std::string> packet; // none after a reset with Count 0
        std::int32_t recsOut = 0;
    };
    // Count: -1 (or any negative) all records, 0 none (field descriptions only), else at most
    // that many, continuing where the last call stopped.
    Records getRecords(std::int32_t count, std::int32_t options, std::string_view commandText,
                       const boost::json::value& params, boost::json::value& ownerData);

    void execute(std::string_view commandText, const boost::json::value& params);

    boost::json::value getParams();

    struct UpdateResult {
        boost::json::value failed; // null when nothing failed
        std::int32_t errorCount = 0;
    };
    // MaxErrors -1 (or any negative): no limit. A packet of more than maxChangesPerCall changes
    // is refused before anything runs. `abandoned` (may be empty) is asked before each change:
    // once it says the terminal left, the call stops there and fails.
    UpdateResult applyUpdates(const boost::json::value& delta, std::int32_t maxErrors,
                              const std::function<bool()>& abandoned = {});

    boost::json::value dataRequest(const boost::json::value& data);
    boost::json::value rowRequest();

private:
    DataSet& dataSet();
    void takeParams(std::string_view commandText, const boost::json::value& params);
    void checkMatchesDeclared(const db::ParamList& list, const db::ParamList* declared);
    std::optional<Row> search(const Delta& delta, const Change& change, firebird::Transaction& tx,
                              bool& told);
    std::optional<Row> searchRow(const Delta& delta, const Change& change,
                                 firebird::Transaction& tx);
    // A run of the statement begins (beforeRun); its outcome, once a terminal can tell it
    // (afterRun); a run whose rows nobody read ends without one.
    void runStarts(bool mayWait);
    void runSettles(bool found);

    std::string name_;
    DataSet* dataSet_;
    DatabaseConnection& connection_;
    ProviderEvents events_;
    std::size_t lastPacketSize_ = 0; // the next packet reserves as much
    bool runUnsettled_ = false;      // the last run's outcome is not known to the terminal yet
};

} // namespace zelta::session::providers
