#pragma once
// The session module's data providers and the provider operations that reach them by name.

#include "server/RemoteClass.h"

#include <vector>

namespace zelta::session {

class TServerMethods1;

class Providers {
public:
    explicit Providers(TServerMethods1& module);
    ~Providers();

private:
    TServerMethods1& module_;
};

// The seven provider operations (AS_GetProviderNames, AS_GetRecords, ...), in catalogue order.
std::vector<server::MethodSpec> providerOperations();

// The provider event handlers that terminals may also call by name (dspAuxBeforeGetRecords,
// DSPFDQPRODUTOSBeforeGetRecords, dspMethodsDataRequest, DSPMESAIIValidate).
std::vector<server::MethodSpec> handlerMethods();

} // namespace zelta::session
