#pragma once
// The provider operations a generic client needs to read records: the parameter list built
// from name=value texts with the types the provider declares, AS_GetParams and AS_GetRecords.

#include <boost/json/value.hpp>

#include <span>
#include <string>
#include <string_view>

namespace zelta::client {

class RpcConnection;

struct ParamAssignment {
    std::string name;
    std::string value;
};

// "NAME=VALUE" (the value may be empty or hold '='). Throws ArgumentError without '=' or name.
ParamAssignment parseAssignment(std::string_view text);

// A parameter list for ParamReader. The server binds parameters by position and replaces its
// whole list with the one sent, so the list keeps every declared parameter in declared order
// with its current value, and takes the assigned values in place of those; a name the
// provider does not declare is added at the end as a string. `declared` is the result of
// AS_GetParams (null or an array). Names match without regard to case. Values are converted
// to the declared type (integer kinds, float, boolean; decimal is checked and sent as text);
// throws ArgumentError naming the parameter when a value does not fit.
boost::json::value buildParameterList(const boost::json::value& declared,
                                      std::span<const ParamAssignment> assignments);

// AS_GetParams: the provider's current parameter list (null when it has none).
boost::json::value getParams(RpcConnection& connection, std::string_view provider,
                             const boost::json::value& ownerData = nullptr);

struct RecordsRequest {
    std::string provider;
    int count = -1;               // -1: all records
    int options = 1;              // 1: with field descriptions
    boost::json::value params;    // ParamReader: null keeps the provider's current list
    boost::json::value ownerData; // OwnerDataStream
};

struct Records {
    boost::json::value packet; // the data packet
    std::int64_t recsOut = 0;
    boost::json::value params;    // ParamReader as the provider left it
    boost::json::value ownerData; // OwnerDataStream as the provider left it
};

// AS_GetRecords. Throws RemoteCallError with the server's message on an error reply.
Records getRecords(RpcConnection& connection, const RecordsRequest& request);

} // namespace zelta::client
