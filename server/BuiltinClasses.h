#pragma once
// The server's own classes, offered on every session beside the session class:
// DSAdmin (the platform name and listings of classes, methods and arguments) and DSMetadata
// (the same methods described as procedures). A generic client builds its calls from them.

#include "server/Catalogue.h"
#include "server/RemoteClass.h"

namespace zelta::server {

// Both read the catalogue when called, so they list every class added to it, themselves
// included. The catalogue must outlive them.
RemoteClass adminClass(const Catalogue& catalogue);
RemoteClass metadataClass(const Catalogue& catalogue);

} // namespace zelta::server
