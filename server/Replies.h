#pragma once
// The reply lines as the server writes them: {"jsonrpc":"2.0","id":...,BODY}, the body
// "result":... or "error":{...}. Every text in them is valid UTF-8, whatever the database or
// the request held.

#include "server/RemoteClass.h"
#include "server/ReplyBuffer.h"

#include <boost/json/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace zelta::server {

// "error":{"code":...,"message":...} with "data" unless `data` is null.
ReplyBuffer errorBody(int code, std::string_view message, const boost::json::value& data = nullptr);

// "result":...: the method's result (null for none), or, when the method has out or in-out
// arguments, an object of "result" and those arguments by name.
ReplyBuffer resultBody(const MethodSpec& m, Result&& r, Arguments& args);

// `before` ("", or a batch's "[" or ","), then the reply with `id` and `body`.
void appendReply(ReplyBuffer& out, std::string_view before, const boost::json::value& id,
                 ReplyBuffer&& body);

// A size as the messages give it: "64 MiB", or "1000 bytes" where it is not whole MiB.
std::string mebibytes(std::size_t bytes);

} // namespace zelta::server
