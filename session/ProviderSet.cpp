/*
 * Builds one provider for each row of the provider table, in table order, and later finds them by
 * name. A row's data set is the ProcInsertMT procedure, the qExec statement, a Con1 query named by
 * the row, or none when that name is empty. dataSets_ owns each data set, and its provider gets a
 * raw pointer. Table handlers are wrapped so that each call gets context_, the state they share.
 */
#include "session/ProviderSet.h"

#include "db/InsertMt.h"
#include "db/Queries.h"
#include "session/LoginGuard.h"
#include "session/ProviderTable.h"
#include "session/ServerMethods.h"
#include "session/providers/AdHocDataSet.h"
#include "session/providers/ProcedureDataSet.h"
#include "session/providers/Provider.h"
#include "session/providers/QueryDataSet.h"
#include "session/providers/ValueCodec.h"

#include "text/Case.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zelta::session {

namespace json = boost::json;
using namespace providers;

namespace {

std::string lower(std::string_view s) {
    return text::asciiLower(s);
}

// dspAux before any owner data has set its product filter in the session.
const char* const noProductFilter =
    "dspAux has no product filter yet: send OwnerDataStream as [\"code\", null, \"name "
    "prefix\"], an empty text for no condition ([\"\", null, \"\"] reads every product)";

} // namespace

ProviderSet::ProviderSet(TServerMethods1& module) : module_(module) {
    context_.window = module_.environment().window;
    context_.module = &module_;
    for (const auto& def : providerDefinitions()) {
        DataSet* dataSet = nullptr;
        if (def.dataSet == procedureDataSet) {
            // A unique_ptr keeps its object in place as the vector grows, so the pointer from
            // get() stays valid.
            dataSet = dataSets_
                          .emplace_back(std::make_unique<ProcedureDataSet>(
                              module_.ProcInsertMT, db::insert_mt::parameters()))
                          .get();
        } else if (def.dataSet == adHocDataSet) {
            dataSet = dataSets_.emplace_back(std::make_unique<AdHocDataSet>(module_.qExec)).get();
        } else if (!def.dataSet.empty()) {
            auto query =
                std::make_unique<QueryDataSet>(module_.Con1, db::queryContract(def.dataSet));
            // The pointer is taken before the move into dataSets_, which keeps the same object, so
            // context_.qryAux stays valid.
            if (def.dataSet == "qryAux") {
                context_.qryAux = query.get();
                query->whenBlank(noProductFilter);
            }
            dataSet = dataSets_.emplace_back(std::move(query)).get();
        }

        ProviderEvents events;
        if (const auto handler = def.beforeGetRecords)
            events.beforeGetRecords = [this, handler](json::value& ownerData) {
                handler(context_, ownerData);
            };
        if (def.onDataRequest)
            events.onDataRequest = def.onDataRequest;
        if (const auto handler = def.beforeUpdateRecord)
            events.beforeUpdateRecord = [this, handler](const UpdateRecord& r, bool& applied) {
                handler(context_, r, applied);
            };
        // Only dspFuncionarios sets checksLogin in the table, and the hooks also need a login
        // guard in the environment.
        if (def.checksLogin && module_.environment().loginGuard)
            guardLogins(events);
        providers_.push_back(
            std::make_unique<Provider>(def.name, dataSet, module_.Con1, std::move(events)));
    }
}

ProviderSet::~ProviderSet() = default;

void ProviderSet::guardLogins(ProviderEvents& events) {
    // Without leave to wait, the address is admitted at once. Otherwise it waits until the time
    // admit returns, and a null session never counts as abandoned; a false from waitUntil throws.
    events.beforeRun = [this](bool mayWait) {
        LoginGuard& guard = *module_.environment().loginGuard;
        if (!mayWait) {
            guard.admitNow(module_.terminalAddress());
            return;
        }
        const server::SessionContext* session = module_.session();
        const auto at = guard.admit(module_.terminalAddress());
        if (!LoginGuard::waitUntil(at, [session] { return session && session->abandoned(); }))
            throw std::runtime_error("The terminal left while its log-in waited");
    };
    // The last COD_FUNC parameter, matched in any letter case, names the employee. A failure's
    // count in a row and its next wait go to the log, and any exception the log throws is
    // swallowed.
    events.afterRun = [this](bool found, const db::ParamList& params) {
        LoginGuard& guard = *module_.environment().loginGuard;
        const std::string& address = module_.terminalAddress();
        // The employee's code, never the password tried.
        std::string employee = "(none)";
        for (const auto& p : params)
            if (text::equalsIgnoringCase(p.name, "COD_FUNC"))
                employee = valueAsText(p.value);
        const auto report = [&](const auto& tell) {
            if (DatabaseEvents* log = module_.environment().databaseEvents) {
                try {
                    tell(*log);
                } catch (...) {
                    // A broken log never fails a terminal's call.
                }
            }
        };
        if (found) {
            guard.succeeded(address, employee);
            report([&](DatabaseEvents& log) { log.loginSucceeded(address, employee); });
            return;
        }
        const auto failure = guard.failed(address, employee);
        report([&](DatabaseEvents& log) {
            log.loginFailed(address, employee, failure.inARow, failure.nextWait);
        });
    };
}

// Both sides are lowercased and the first match in table order wins, so "DSPAUX" finds dspAux.
Provider& ProviderSet::find(std::string_view name) {
    const std::string wanted = lower(name);
    for (auto& p : providers_) {
        if (lower(p->name()) == wanted) {
            return *p;
        }
    }
    throw std::runtime_error("Provider not exported: " + std::string(name));
}

std::string ProviderSet::names() const {
    std::vector<std::string> names;
    for (const auto& p : providers_) {
        names.push_back(p->name());
    }
    // Names are compared lowercased: "DS_DatItens" sorts before "dsEstoque" because '_' (0x5F) is
    // below 'e' (0x65), and "ds" comes before both.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    std::string joined;
    for (const auto& n : names) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += n;
    }
    return joined;
}

QueryDataSet& ProviderSet::qryAux() {
    // This is null when the constructor met no qryAux row.
    if (!context_.qryAux) {
        throw std::logic_error("qryAux is missing from the provider table");
    }
    return *context_.qryAux;
}

HandlerContext& ProviderSet::handlerContext() {
    return context_;
}

} // namespace zelta::session
