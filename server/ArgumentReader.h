#pragma once
// Turns the params of a request into the argument list a method receives, checking the count
// and the type of every in and in-out argument.

#include "server/RemoteClass.h"
#include "server/RoundedNumbers.h"

#include <boost/json/value.hpp>

namespace zelta::server {

// `params` is the request's member (nullptr when it was left out): an array of the in and
// in-out arguments in interface order, or an object keyed by argument name (any case).
// The values are moved out of `params`, except one that fails its check. Throws RemoteError(-32602)
// naming the argument and the type it needs. `rounded`: the line's numbers that wrote a
// fraction but read as whole (numbersRoundedToWhole); an Integer or Word refuses them.
Arguments readArguments(const MethodSpec& method, boost::json::value* params,
                        const std::vector<RoundedNumber>& rounded = {});

} // namespace zelta::server
