#include "session/providers/Provider.h"

#include "protocol/Words.h"
#include "session/DatabaseConnection.h"
#include "session/InvalidParams.h"
#include "session/providers/FieldLayout.h"
#include "session/providers/ParamPacket.h"
#include "session/providers/ValueCodec.h"

#include "text/Case.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace zelta::session::providers {

namespace json = boost::json;

Provider::Provider(std::string name, DataSet* dataSet, DatabaseConnection& connection,
                   ProviderEvents events)
    : name_(std::move(name)), dataSet_(dataSet), connection_(connection),
      events_(std::move(events)) {}

DataSet& Provider::dataSet() {
    if (!dataSet_) {
        throw std::runtime_error("Missing DataSet property");
    }
    return *dataSet_;
}

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return text::equalsIgnoringCase(a, b);
}

// "2 parameters (RECEBIDO, MESA_CARTAO)", "1 (MESA_CARTAO)", "no parameters".
std::string counted(const db::ParamList& list, bool withNoun) {
    if (list.empty()) {
        return withNoun ? "no parameters" : "none";
    }
    std::string text = std::to_string(list.size());
    if (withNoun) {
        text += list.size() == 1 ? " parameter" : " parameters";
    }
    text += " (";
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += (i ? ", " : "") + list[i].name;
    }
    return text + ")";
}

} // namespace

void Provider::checkMatchesDeclared(const db::ParamList& list, const db::ParamList* declared) {
    // Parameters go by position: a list with an entry missing or out of order would give each
    // marker its neighbour's value, and the database would then refuse or misread it.
    if (!declared) {
        return;
    }
    const bool matches =
        list.size() == declared->size() &&
        std::equal(list.begin(), list.end(), declared->begin(),
                   [](const db::Param& a, const db::Param& b) { return sameName(a.name, b.name); });
    if (matches) {
        return;
    }
    // {"argument":"ParamReader","limit":["RECEBIDO","MESA_CARTAO"],"got":["MESA_CARTAO"]}
    const auto names = [](const db::ParamList& params) {
        json::array out;
        for (const auto& p : params)
            out.emplace_back(p.name);
        return out;
    };
    json::object data{{protocol::data::argument, "ParamReader"},
                      {protocol::data::limit, names(*declared)},
                      {protocol::data::got, names(list)}};
    if (declared->empty()) {
        throw invalidParams(name_ + " takes no parameters; ParamReader has " +
                                counted(list, false) + ": send null",
                            std::move(data));
    }
    throw invalidParams(name_ + " takes " + counted(*declared, true) +
                            ", in this order; ParamReader has " + counted(list, false) +
                            ": send the whole list as AS_GetParams gives it",
                        std::move(data));
}

void Provider::takeParams(std::string_view commandText, const json::value& params) {
    if (!commandText.empty()) {
        throw server::RemoteError(protocol::code::operationFailed,
                                  "CommandText changes are not allowed",
                                  json::object{{protocol::data::argument, "CommandText"}});
    }
    auto list = paramListFromJson(params);
    auto& ds = dataSet();
    if (!list.empty()) {
        const db::ParamList* declared = ds.declaredParams();
        checkMatchesDeclared(list, declared);
        // A value its parameter's type cannot take is the terminal's to fix, named here rather
        // than left to the database's "conversion error from string".
        for (std::size_t i = 0; declared && i < list.size(); ++i)
            checkDeclaredKind(list[i].value, (*declared)[i].type, list[i].name);
    }
    if (!list.empty() && !sameParams(list, ds.params())) {
        ds.params() = std::move(list);
        ds.close();
    }
}

Provider::Records Provider::getRecords(std::int32_t count, std::int32_t options,
                                       std::string_view commandText, const json::value& params,
                                       json::value& ownerData) {
    auto& ds = dataSet();
    const bool reset = (options & resetOption) != 0;
    if (!(reset && count == 0)) {
        takeParams(commandText, params);
    }
    if (events_.beforeGetRecords) {
        events_.beforeGetRecords(ownerData);
    }
    if (reset) {
        ds.close();
        if (count == 0) {
            return {};
        }
    }
    if (ds.lost()) {
        // The terminal holds the first rows; starting over here would hand it those again.
        ds.close();
        throw std::runtime_error("The database connection was lost while the records of " + name_ +
                                 " were being read, and the rest of them went with it. Read "
                                 "them again from the first record.");
    }
    const bool continuing = ds.isOpen();
    if (!continuing) {
        // Before the statement runs, so that a waiting attempt holds no turn at the database.
        runStarts(true);
    }
    try {
        if (!continuing) {
            ds.open();
        }
        DataPacketWriter writer(ds.fields(), lastPacketSize_ + lastPacketSize_ / 8);
        if (count == 0 || (options & withFieldDescriptions) != 0) {
            writer.writeFieldDescriptions(ds.packetKeys());
        }
        std::int32_t delivered = 0;
        while (count < 0 || delivered < count) {
            auto row = ds.next();
            if (!row) {
                break;
            }
            writer.writeRow(*row);
            ++delivered;
        }
        // A short read has reached the end; otherwise the next call continues from here.
        if (count < 0 || delivered < count) {
            ds.close();
        }
        auto packet = writer.finish();
        lastPacketSize_ = packet.size();
        // The terminal learns whether the run found a row once it reads one or reaches the end.
        if (delivered > 0 || !ds.isOpen()) {
            runSettles(delivered > 0);
        }
        return {std::move(packet), delivered};
    } catch (const firebird::DatabaseError& e) {
        if (continuing && e.attachmentLost()) {
            ds.abandon();
        } else {
            ds.close();
        }
        throw;
    } catch (...) {
        ds.close();
        throw;
    }
}

void Provider::execute(std::string_view commandText, const json::value& params) {
    auto& ds = dataSet();
    takeParams(commandText, params);
    if (ds.isOpen()) {
        throw std::runtime_error("Cannot perform this operation on an open dataset");
    }
    // It tells the terminal nothing of its rows yet; the changes it may apply next will.
    runStarts(true);
    ds.execute();
}

void Provider::runStarts(bool mayWait) {
    runUnsettled_ = false; // a run before, whose rows nobody read, told nothing
    if (events_.beforeRun) {
        events_.beforeRun(mayWait);
        runUnsettled_ = static_cast<bool>(events_.afterRun);
    }
}

void Provider::runSettles(bool found) {
    if (!std::exchange(runUnsettled_, false)) {
        return;
    }
    events_.afterRun(found, dataSet().params());
}

json::value Provider::getParams() {
    return paramListToJson(dataSet().params());
}

std::optional<Row> Provider::search(const Delta& delta, const Change& change,
                                    firebird::Transaction& tx, bool& told) {
    if (told) {
        return searchRow(delta, change, tx);
    }
    // Whether the first change applies tells the terminal whether the parameters find a row:
    // the outcome of the run they came with (an execute's, a read's that found nothing yet), or
    // else an attempt of its own, which cannot wait here, inside the transaction. The call's
    // further searches run with the same parameters and tell nothing more.
    if (!runUnsettled_) {
        runStarts(false);
    }
    const auto found = searchRow(delta, change, tx);
    runSettles(found.has_value());
    told = true;
    return found;
}

std::optional<Row> Provider::searchRow(const Delta& delta, const Change& change,
                                       firebird::Transaction& tx) {
    auto& ds = dataSet();
    ds.open(&tx);
    if (!change.oldRow) {
        // An inserted record has nothing to find: the data set stands on its first row.
        return ds.next();
    }
    const auto& fields = ds.fields();
    struct Criterion {
        std::size_t field;
        firebird::Value value;
    };
    std::vector<Criterion> criteria;
    bool matchable = true;
    for (std::size_t i = 0; i < delta.fieldNames.size(); ++i) {
        const auto index = fieldIndex(fields, delta.fieldNames[i]);
        if (!index) {
            throw std::runtime_error("Field '" + delta.fieldNames[i] + "' not found");
        }
        if (isBlobKind(fields[*index].kind)) {
            continue;
        }
        try {
            criteria.push_back({*index, valueFromJson((*change.oldRow)[i], fields[*index].kind,
                                                      "Field '" + fields[*index].name + "'")});
        } catch (const std::invalid_argument&) {
            matchable = false; // an old value no row can hold
        }
    }
    if (!matchable) {
        return std::nullopt;
    }
    while (auto row = ds.next()) {
        bool match = true;
        for (const auto& c : criteria) {
            if (!sameValue((*row)[c.field], c.value)) {
                match = false;
                break;
            }
        }
        if (match) {
            return row;
        }
    }
    return std::nullopt;
}

Provider::UpdateResult Provider::applyUpdates(const json::value& deltaJson, std::int32_t maxErrors,
                                              const std::function<bool()>& abandoned) {
    auto& ds = dataSet();
    const Delta delta = [&] {
        try {
            return deltaFromJson(deltaJson);
        } catch (const std::invalid_argument& e) {
            throw invalidParams(e.what(), json::object{{protocol::data::argument, "DeltaStream"}});
        }
    }();
    if (delta.changes.empty()) {
        return {};
    }
    if (delta.changes.size() > maxChangesPerCall) {
        throw invalidParams("AS_ApplyUpdates takes at most " + std::to_string(maxChangesPerCall) +
                                " changes in one call; this one has " +
                                std::to_string(delta.changes.size()) +
                                ": send them in several calls",
                            json::object{{protocol::data::argument, "DeltaStream"},
                                         {protocol::data::limit, "changes in one call"},
                                         {protocol::data::max, maxChangesPerCall},
                                         {protocol::data::got, delta.changes.size()}});
    }
    auto tx = connection_.attachment().startTransaction();
    // A data set that cannot be opened fails the whole call, before any record.
    ds.open(&tx);
    ds.close();

    std::vector<FailedChange> failures;
    bool told = false; // whether the parameters find a row, as a log-in attempt
    const auto limitExceeded = [&] {
        return maxErrors >= 0 && static_cast<std::int64_t>(failures.size()) > maxErrors;
    };
    for (std::size_t i = 0; i < delta.changes.size() && !limitExceeded(); ++i) {
        // Nobody waits for the rest: the transaction goes back with the exception.
        if (abandoned && abandoned()) {
            ds.close();
            throw std::runtime_error("The terminal left: the changes were stopped at change " +
                                     std::to_string(i + 1) + " of " +
                                     std::to_string(delta.changes.size()));
        }
        const Change& change = delta.changes[i];
        try {
            const auto found = search(delta, change, tx, told);
            bool applied = false;
            if (events_.beforeUpdateRecord) {
                const UpdateRecord record{change.kind, ds.fields(), found ? &*found : nullptr,
                                          delta, change};
                events_.beforeUpdateRecord(record, applied);
            }
            if (applied) {
                continue;
            }
            // The data set is read-only: no change a client sends reaches the database here.
            switch (change.kind) {
            case UpdateKind::Modify:
                if (!search(delta, change, tx, told)) {
                    throw std::runtime_error("Record not found or changed by another user");
                }
                throw std::runtime_error("Cannot modify a read-only dataset");
            case UpdateKind::Insert:
                throw std::runtime_error("Cannot modify a read-only dataset");
            case UpdateKind::Delete:
                if (!search(delta, change, tx, told)) {
                    throw std::runtime_error("Record not found or changed by another user");
                }
                break; // counts as applied; the row stays
            }
        } catch (const std::exception& e) {
            failures.push_back({i, e.what()});
        }
    }
    ds.close();
    if (maxErrors < 0 || static_cast<std::int64_t>(failures.size()) <= maxErrors) {
        tx.commit();
    } else {
        tx.rollback();
    }
    return {failedChangesToJson(delta, failures), static_cast<std::int32_t>(failures.size())};
}

json::value Provider::dataRequest(const json::value& data) {
    if (events_.onDataRequest) {
        return events_.onDataRequest(data);
    }
    return nullptr;
}

json::value Provider::rowRequest() {
    dataSet();
    // Packets already carry every field and whole blobs with their records: nothing to add.
    return nullptr;
}

} // namespace zelta::session::providers
