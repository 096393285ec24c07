#pragma once
// A real in-process server on an ephemeral port, serving a small session class whose methods
// take every argument type and direction, for the client's tests. It is named TServerMethods1,
// like the real session class, so that zelta-term's provider calls reach it; its provider
// "dspEcho" answers AS_GetParams with two declared parameters and AS_GetRecords with a packet
// that lists the parameters it received.

#include "server/ServerContainer.h"

#include <cstdint>

namespace zelta::client::test {

class AllTypesServer {
public:
    AllTypesServer();
    std::uint16_t port() const { return container_.listeningPort(); }
    server::ServerContainer& container() { return container_; }

private:
    server::ServerContainer container_;
};

} // namespace zelta::client::test
