#pragma once
// The catalogue of remote names: the classes the server offers and, for each remote name
// ("Class.Method"), its class and method. Built at each start, read-only while the server runs.

#include "server/RemoteClass.h"
#include "text/Case.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelta::server {

struct CatalogueEntry {
    std::string remoteName; // as declared, e.g. "TServerMethods1.EchoString"
    std::size_t classIndex; // position of the class in Catalogue::classes()
    const MethodSpec* method;
};

class Catalogue {
public:
    Catalogue() = default;
    // Entries hold pointers into the classes: the catalogue stays where it was built.
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // Adds a class and its methods. Throws std::runtime_error when a remote name is already
    // taken or the class cannot make instances.
    void add(RemoteClass remoteClass);

    // The entry of a remote name matched without regard to case, or nullptr.
    const CatalogueEntry* find(std::string_view remoteName) const;

    const std::vector<RemoteClass>& classes() const { return classes_; }
    // Every entry, class by class in the order added, methods in declaration order.
    const std::vector<CatalogueEntry>& entries() const { return entries_; }

private:
    std::vector<RemoteClass> classes_;
    std::vector<CatalogueEntry> entries_;
    // Looked up as sent, without building an upper-case copy of the name.
    std::unordered_map<std::string, std::size_t, text::CaseInsensitiveHash,
                       text::CaseInsensitiveEqual>
        index_;
};

} // namespace zelta::server
