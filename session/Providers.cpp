/*
 * Constructs Providers holding only a reference to its session module.
 */
#include "session/Providers.h"

namespace zelta::session {

Providers::Providers(TServerMethods1& module) : module_(module) {}
Providers::~Providers() = default;

std::vector<server::MethodSpec> providerOperations() { return {}; }
std::vector<server::MethodSpec> handlerMethods() { return {}; }

} // namespace zelta::session
