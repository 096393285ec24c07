#include "session/ProviderSet.h"

#include "db/InsertMt.h"
#include "db/Queries.h"
#include "session/ServerMethods.h"
#include "session/handlers/ProductFilter.h"
#include "session/handlers/RequestKeys.h"
#include "session/handlers/UnboundHandlers.h"
#include "session/handlers/UpdateNotices.h"
#include "session/providers/AdHocDataSet.h"
#include "session/providers/ProcedureDataSet.h"
#include "session/providers/Provider.h"
#include "session/providers/ProviderTable.h"
#include "session/providers/QueryDataSet.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zelta::session {

namespace json = boost::json;
using namespace providers;

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// dspAux before any owner data has set its product filter in the session.
const char* const noProductFilter =
    "dspAux has no product filter yet: send OwnerDataStream as [\"code\", null, \"name "
    "prefix\"], an empty text for no condition ([\"\", null, \"\"] reads every product)";

} // namespace

ProviderSet::ProviderSet(TServerMethods1& module) : module_(module) {
    WindowOperations* window = module_.environment().window;
    for (const auto& def : providerDefinitions()) {
        DataSet* dataSet = nullptr;
        if (def.dataSet == procedureDataSet) {
            dataSet = dataSets_
                          .emplace_back(std::make_unique<ProcedureDataSet>(
                              module_.ProcInsertMT, db::insert_mt::parameters()))
                          .get();
        } else if (def.dataSet == adHocDataSet) {
            dataSet = dataSets_.emplace_back(std::make_unique<AdHocDataSet>(module_.qExec)).get();
        } else if (!def.dataSet.empty()) {
            auto query =
                std::make_unique<QueryDataSet>(module_.Con1, db::queryContract(def.dataSet));
            if (def.dataSet == "qryAux") {
                qryAux_ = query.get();
                query->whenBlank(noProductFilter);
            }
            dataSet = dataSets_.emplace_back(std::move(query)).get();
        }

        ProviderEvents events;
        if (def.beforeGetRecords == "dspAuxBeforeGetRecords") {
            events.beforeGetRecords = [this](json::value& ownerData) {
                handlers::dspAuxBeforeGetRecords(qryAux(), ownerData);
            };
        }
        if (def.onDataRequest == "dspMethodsDataRequest") {
            events.onDataRequest = handlers::dspMethodsDataRequest;
        }
        if (def.beforeUpdateRecord == "dspMesasIBeforeUpdateRecord") {
            events.beforeUpdateRecord = [window](const UpdateRecord& r, bool& applied) {
                handlers::dspMesasIBeforeUpdateRecord(window, r, applied);
            };
        } else if (def.beforeUpdateRecord == "DS_DatItensBeforeUpdateRecord") {
            events.beforeUpdateRecord = [window](const UpdateRecord& r, bool& applied) {
                handlers::DS_DatItensBeforeUpdateRecord(window, r, applied);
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

QueryDataSet& ProviderSet::qryAux() {
    if (!qryAux_) {
        throw std::logic_error("qryAux is missing from the provider table");
    }
    return *qryAux_;
}

namespace {

using server::ArgDirection;
using server::ArgSpec;
using server::ArgType;
using server::Arguments;
using server::MethodSpec;
using server::RemoteObject;
using server::Result;

ProviderSet& providersOf(RemoteObject& self) {
    return static_cast<TServerMethods1&>(self).providers();
}

std::int32_t int32(const json::value& v) {
    return static_cast<std::int32_t>(v.as_int64());
}

std::string_view text(const json::value& v) {
    return v.as_string();
}

ArgSpec in(std::string name, ArgType type) {
    return {std::move(name), type, ArgDirection::In};
}
ArgSpec inOut(std::string name, ArgType type) {
    return {std::move(name), type, ArgDirection::InOut};
}
ArgSpec out(std::string name, ArgType type) {
    return {std::move(name), type, ArgDirection::Out};
}

} // namespace

std::vector<MethodSpec> providerOperations() {
    std::vector<MethodSpec> ops;
    ops.push_back({"AS_GetProviderNames", {}, ArgType::String, [](RemoteObject& self, Arguments&) {
                       return Result(json::string(providersOf(self).names()));
                   }});
    ops.push_back({"AS_GetRecords",
                   {in("ProviderName", ArgType::String), in("Count", ArgType::Integer),
                    out("RecsOut", ArgType::Integer), in("Options", ArgType::Integer),
                    in("CommandText", ArgType::String), inOut("ParamReader", ArgType::Variant),
                    inOut("OwnerDataStream", ArgType::Variant)},
                   ArgType::Variant,
                   [](RemoteObject& self, Arguments& args) {
                       auto& provider = providersOf(self).find(text(args[0]));
                       auto records = provider.getRecords(int32(args[1]), int32(args[3]),
                                                          text(args[4]), args[5], args[6]);
                       args[2] = records.recsOut;
                       if (!records.packet) {
                           return Result(nullptr);
                       }
                       return Result::serialised(std::move(*records.packet));
                   }});
    ops.push_back({"AS_ApplyUpdates",
                   {in("ProviderName", ArgType::String), in("DeltaStream", ArgType::Variant),
                    in("MaxErrors", ArgType::Integer), out("ErrorCount", ArgType::Integer),
                    inOut("OwnerDataStream", ArgType::Variant)},
                   ArgType::Variant,
                   [](RemoteObject& self, Arguments& args) {
                       auto& provider = providersOf(self).find(text(args[0]));
                       auto result = provider.applyUpdates(args[1], int32(args[2]));
                       args[3] = result.errorCount;
                       return Result(std::move(result.failed));
                   }});
    ops.push_back({"AS_DataRequest",
                   {in("ProviderName", ArgType::String), in("DataStream", ArgType::Variant)},
                   ArgType::Variant,
                   [](RemoteObject& self, Arguments& args) {
                       return Result(providersOf(self).find(text(args[0])).dataRequest(args[1]));
                   }});
    ops.push_back(
        {"AS_GetParams",
         {in("ProviderName", ArgType::String), inOut("OwnerDataStream", ArgType::Variant)},
         ArgType::Variant,
         [](RemoteObject& self, Arguments& args) {
             return Result(providersOf(self).find(text(args[0])).getParams());
         }});
    ops.push_back(
        {"AS_RowRequest",
         {in("ProviderName", ArgType::String), in("RowStream", ArgType::Variant),
          in("RequestType", ArgType::Integer), inOut("OwnerDataStream", ArgType::Variant)},
         ArgType::Variant,
         [](RemoteObject& self, Arguments& args) {
             return Result(providersOf(self).find(text(args[0])).rowRequest());
         }});
    ops.push_back(
        {"AS_Execute",
         {in("ProviderName", ArgType::String), in("CommandText", ArgType::String),
          inOut("ParamReader", ArgType::Variant), inOut("OwnerDataStream", ArgType::Variant)},
         std::nullopt,
         [](RemoteObject& self, Arguments& args) {
             providersOf(self).find(text(args[0])).execute(text(args[1]), args[2]);
             // No data set here has output parameters to send back.
             args[2] = nullptr;
             return Result();
         }});
    return ops;
}

std::vector<MethodSpec> handlerMethods() {
    // The date and time separators of "GetDateTime" are the machine's as the server starts.
    handlers::machineSeparators();
    std::vector<MethodSpec> methods;
    methods.push_back({"dspAuxBeforeGetRecords",
                       {in("Sender", ArgType::Object), inOut("OwnerData", ArgType::Variant)},
                       std::nullopt,
                       [](RemoteObject& self, Arguments& args) {
                           handlers::dspAuxBeforeGetRecords(providersOf(self).qryAux(), args[1]);
                           return Result();
                       }});
    methods.push_back({"DSPFDQPRODUTOSBeforeGetRecords",
                       {in("Sender", ArgType::Object), inOut("OwnerData", ArgType::Variant)},
                       std::nullopt,
                       [](RemoteObject&, Arguments& args) {
                           handlers::DSPFDQPRODUTOSBeforeGetRecords(args[1]);
                           return Result();
                       }});
    methods.push_back({"dspMethodsDataRequest",
                       {in("Sender", ArgType::Object), in("Input", ArgType::Variant)},
                       ArgType::Variant,
                       [](RemoteObject&, Arguments& args) {
                           return Result(handlers::dspMethodsDataRequest(args[1]));
                       }});
    methods.push_back(
        {"DSPMESAIIValidate",
         {in("Delta", ArgType::Variant)},
         std::nullopt,
         [](RemoteObject&, Arguments& args) -> Result { handlers::DSPMESAIIValidate(args[0]); }});
    return methods;
}

} // namespace zelta::session
