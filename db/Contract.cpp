/*
 * Joins statement lines into one text, each line followed by CR LF.
 */
#include "db/Contract.h"

namespace zelta::db {

std::string statementText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace zelta::db
