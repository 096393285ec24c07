#include "session/ProviderSet.h"

#include "session/ProviderTable.h"

#include "db/Queries.h"
#include "session/ServerMethods.h"
#include "session/providers/AdHocDataSet.h"
#include "session/providers/ProcedureDataSet.h"
#include "session/providers/Provider.h"
#include "session/providers/QueryDataSet.h"
#include "text/Case.h"

#include <algorithm>
#include <stdexcept>

namespace zelta::session {

namespace json = boost::json;
using namespace providers;

namespace {

std::string lower(std::string_view s) {
    return text::asciiLower(s);
}

} // namespace

ProviderSet::ProviderSet(TServerMethods1& module) : module_(module) {
    context_.window = module_.environment().window;
    for (const auto& def : providerDefinitions()) {
        DataSet* dataSet = nullptr;
        if (def.dataSet == procedureDataSet) {
            dataSet =
                dataSets_.emplace_back(std::make_unique<ProcedureDataSet>(module_.ProcInsertMT))
                    .get();
        } else if (def.dataSet == adHocDataSet) {
            dataSet = dataSets_.emplace_back(std::make_unique<AdHocDataSet>(module_.qExec)).get();
        } else if (!def.dataSet.empty()) {
            auto query =
                std::make_unique<QueryDataSet>(module_.Con1, db::queryContract(def.dataSet));
            if (def.dataSet == "qryAux") {
                context_.qryAux = query.get();
            }
            dataSet = dataSets_.emplace_back(std::move(query)).get();
        }

        ProviderEvents events;
        if (def.beforeGetRecords) {
            events.beforeGetRecords = [this, handler = def.beforeGetRecords](
                                          json::value& ownerData) { handler(context_, ownerData); };
        }
        events.onDataRequest = def.onDataRequest;
        if (def.beforeUpdateRecord) {
            events.beforeUpdateRecord =
                [this, handler = def.beforeUpdateRecord](const UpdateRecord& r, bool& applied) {
                    handler(context_, r, applied);
                };
        }
        providers_.push_back(
            std::make_unique<Provider>(def.name, dataSet, module_.Con1, std::move(events)));
    }
}

ProviderSet::~ProviderSet() = default;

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

HandlerContext& ProviderSet::handlerContext() {
    return context_;
}

} // namespace zelta::session
