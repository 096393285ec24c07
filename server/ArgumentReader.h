#pragma once
// Turns the params of a request into the argument list a method receives, checking the count
// and the type of every in and in-out argument.

#include "server/RemoteClass.h"

#include <boost/json/value.hpp>

namespace zelta::server {

// `params` is the request's member (nullptr when it was left out): an array of the in and
// in-out arguments in interface order, or an object keyed by argument name (any case).
// The values are moved out of `params`, except one that fails its check. Throws RemoteError(-32602)
// naming the argument and the type it needs.
Arguments readArguments(const MethodSpec& method, boost::json::value* params);

} // namespace zelta::server
