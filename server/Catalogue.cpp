#include "server/Catalogue.h"

#include <stdexcept>

namespace zelta::server {

void Catalogue::add(RemoteClass remoteClass) {
    if (!remoteClass.create)
        throw std::runtime_error("The class " + remoteClass.name + " cannot make instances");
    // Check every name before changing anything, so a failed add leaves the catalogue as it was.
    std::vector<std::string> names;
    for (const MethodSpec& m : remoteClass.methods) {
        std::string name = remoteClass.name + "." + m.name;
        if (index_.contains(name))
            throw std::runtime_error("The remote name " + name + " is offered twice");
        for (const std::string& earlier : names)
            if (text::equalsIgnoringCase(earlier, name))
                throw std::runtime_error("The remote name " + name + " is offered twice");
        if (!m.invoke)
            throw std::runtime_error("The remote method " + name + " has no body");
        names.push_back(std::move(name));
    }

    // Moving a class keeps its methods' storage, so entries may point into it for good.
    classes_.push_back(std::move(remoteClass));
    const std::size_t classIndex = classes_.size() - 1;
    const RemoteClass& added = classes_.back();
    for (std::size_t i = 0; i < added.methods.size(); ++i) {
        index_.emplace(names[i], entries_.size());
        entries_.push_back({std::move(names[i]), classIndex, &added.methods[i]});
    }
}

const CatalogueEntry* Catalogue::find(std::string_view remoteName) const {
    auto it = index_.find(remoteName);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

} // namespace zelta::server
