#pragma once
// The session module's data providers, made from the provider table, found by name.

#include "session/ProviderTable.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::session {

class TServerMethods1;

namespace providers {
class Provider;
struct ProviderEvents;
class QueryDataSet;
class DataSet;
} // namespace providers

class ProviderSet {
public:
    explicit ProviderSet(TServerMethods1& module);
    ~ProviderSet();
    ProviderSet(const ProviderSet&) = delete;
    ProviderSet& operator=(const ProviderSet&) = delete;

    // The provider of that name, letter case ignored. Throws "Provider not exported: %s".
    providers::Provider& find(std::string_view name);
    // Every provider's name, sorted without regard to case, joined by commas.
    std::string names() const;

    // The data set that the product filter rewrites.
    providers::QueryDataSet& qryAux();
    // What the providers' handlers reach (the handlers offered as methods too).
    HandlerContext& handlerContext();

private:
    void guardLogins(providers::ProviderEvents& events);

    TServerMethods1& module_;
    std::vector<std::unique_ptr<providers::DataSet>> dataSets_;
    std::vector<std::unique_ptr<providers::Provider>> providers_;
    HandlerContext context_;
};

} // namespace zelta::session
