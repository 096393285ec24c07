#pragma once
// The session module's fourteen data providers as data: each one's name, the data set it reads
// (a query by name, the procedure object ProcInsertMT, the ad-hoc statement qExec, or none)
// and the handlers bound to its events (by handler name; empty for none).

#include <string>
#include <vector>

namespace zelta::session::providers {

struct ProviderDefinition {
    std::string name;
    std::string dataSet;
    std::string beforeGetRecords;
    std::string onDataRequest;
    std::string beforeUpdateRecord;
};

inline constexpr const char* procedureDataSet = "ProcInsertMT";
inline constexpr const char* adHocDataSet = "qExec";

const std::vector<ProviderDefinition>& providerDefinitions();

} // namespace zelta::session::providers
