#pragma once
// A started server container offering a class with no methods: what the window's tests drive
// Start and Stop on.

#include "server/ServerContainer.h"

#include <memory>

namespace zelta::testing {

inline server::RemoteClass emptyClass() {
    return {"TWindowTestClass", [] { return std::make_unique<server::RemoteObject>(); }, {}};
}

inline std::unique_ptr<server::ServerContainer> startedServer() {
    server::ContainerOptions options;
    options.port = 0; // the system picks a free port, as start-up does with 211
    options.autoStart = true;
    return std::make_unique<server::ServerContainer>(emptyClass, options);
}

} // namespace zelta::testing
