#pragma once
// A data set's statement is a list of lines; the database gets the lines in order, each
// followed by CR LF, with every named marker ":NAME" turned into a positional "?".

#include <string>
#include <string_view>
#include <vector>

namespace zelta::session::providers {

// The lines joined, each followed by CR LF, as the database receives them (markers kept).
std::string statementText(const std::vector<std::string>& lines);

// Replaces each named parameter marker (a colon followed by a name) with "?". Colons inside
// quoted literals, quoted identifiers and comments are left alone.
std::string withPositionalMarkers(std::string_view sql);

// True when no line holds anything but blanks: there is no statement at all.
bool isBlank(const std::vector<std::string>& lines);

} // namespace zelta::session::providers
