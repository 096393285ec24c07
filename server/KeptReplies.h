#pragma once
// Kept replies as a call that carries an idempotency key meets them: what sums the call up,
// and the error a call gets that the store does not let run.

#include "server/Catalogue.h"
#include "server/IdempotencyStore.h"
#include "server/RemoteClass.h"

#include <string>

namespace zelta::server {

// The remote name and the arguments as checked, so that named and positional forms of the
// same call match.
std::string fingerprint(const CatalogueEntry& entry, const Arguments& args);

// For a claim that is neither Run nor Kept: the reply's error (a value, never thrown).
// `fingerprint` is the call's, to tell what differs from the key's first call.
RemoteError keptReplyRefusal(const IdempotencyStore::Claim& claim, const IdempotencyStore& store,
                             const CatalogueEntry& entry, const std::string& fingerprint);

} // namespace zelta::server
