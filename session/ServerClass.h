#pragma once
// The session class as the server's catalogue sees it: name, factory and every remote
// method, remotable handler and provider operation with its argument list. All three are
// written in session/ServerClass.cpp. What the program needs of session/ to serve: nothing
// of the database shows here.

#include "server/RemoteClass.h"
#include "session/SessionEnvironment.h"

#include <vector>

namespace zelta::session {

server::RemoteClass serverMethodsClass(SessionEnvironment env);

// The remote methods (Ativa_PDA, CriaMC, EchoString, Insert_Mt, ReverseString) and the
// before-connect step, in catalogue order: the table in session/RemoteMethods.cpp.
std::vector<server::MethodSpec> remoteMethods();

// The seven provider operations (AS_GetProviderNames, AS_GetRecords, ...), in catalogue order.
std::vector<server::MethodSpec> providerOperations();

// The provider event handlers that terminals may also call by name (dspAuxBeforeGetRecords,
// DSPFDQPRODUTOSBeforeGetRecords, dspMethodsDataRequest, DSPMESAIIValidate).
std::vector<server::MethodSpec> handlerMethods();

} // namespace zelta::session
