#pragma once
// The session module's fourteen data providers as data: each one's name, the data set it reads
// (a query by name, the procedure object ProcInsertMT, the ad-hoc statement qExec, or none)
// and the handlers bound to its events, as functions (none where null).

#include "session/WindowOperations.h"

#include <boost/json/value.hpp>

#include <string>
#include <vector>

namespace zelta::session {

class TServerMethods1;

namespace providers {
class QueryDataSet;
struct UpdateRecord;
} // namespace providers

// What the handlers reach besides their arguments.
struct HandlerContext {
    providers::QueryDataSet* qryAux = nullptr; // the data set the product filter rewrites
    WindowOperations* window = nullptr;
    const TServerMethods1* module = nullptr; // names the terminal in notices
};

using BeforeGetRecordsHandler = void (*)(HandlerContext& context, boost::json::value& ownerData);
using DataRequestHandler = boost::json::value (*)(const boost::json::value& input);
using BeforeUpdateRecordHandler = void (*)(HandlerContext& context,
                                           const providers::UpdateRecord& record, bool& applied);

struct ProviderDefinition {
    std::string name;
    std::string dataSet;
    BeforeGetRecordsHandler beforeGetRecords = nullptr;
    DataRequestHandler onDataRequest = nullptr;
    BeforeUpdateRecordHandler beforeUpdateRecord = nullptr;
    // Its records answer whether an employee's code and password match: the failed log-ins
    // of an address are counted, and slow that address down (session/LoginGuard.h).
    bool checksLogin = false;
};

inline constexpr const char* procedureDataSet = "ProcInsertMT";
inline constexpr const char* adHocDataSet = "qExec";

const std::vector<ProviderDefinition>& providerDefinitions();

// The product filter's handler, as bound to dspAux, dspPDA and dspConfig and offered as a
// method.
void dspAuxBeforeGetRecords(HandlerContext& context, boost::json::value& ownerData);

} // namespace zelta::session
