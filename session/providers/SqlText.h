#pragma once
// A data set's statement is a list of lines; the database gets the lines in order, each
// followed by CR LF, with every named marker ":NAME" turned into a positional "?".

#include "db/Contract.h"

#include <string>
#include <string_view>
#include <vector>

namespace zelta::session::providers {

using db::statementText; // the lines joined, each followed by CR LF (markers kept)

// Replaces each named parameter marker (a colon followed by a name) with "?", or the n-th with
// markers[n] where given. Colons inside quoted literals, quoted identifiers and comments are
// left alone.
std::string withPositionalMarkers(std::string_view sql,
                                  const std::vector<std::string>& markers = {});

// The markers of a query, whose parameters are compared, never stored: each is sent as wide as
// any value of its kind, so that a text longer than the column it is compared with (a password
// of 30 characters against a column of 10) finds nothing instead of failing with the
// database's "string right truncation", and a 64-bit number finds nothing in a 32-bit column.
// Text is typed as the database's code page, so that it compares by its rules (the searches'
// collation folds "CAFÉ" and "cafe" alike); without a character set the cast would take the
// connection's, none, which knows no letters but A to Z.
std::vector<std::string> comparedMarkers(const db::ParamList& declared);

// The widest text a compared marker takes: 32765 bytes hold it in any character set.
inline constexpr int comparedTextWidth = 8191;

// True when no line holds anything but blanks: there is no statement at all.
bool isBlank(const std::vector<std::string>& lines);

} // namespace zelta::session::providers
