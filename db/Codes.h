#pragma once
// The codes this server writes into the suite's tables. Flags are "S" (yes) or "N" (no).

#include <string_view>

namespace zelta::db::codes {

inline constexpr std::string_view yes = "S";
inline constexpr std::string_view no = "N";

// MESAS_ABERTAS: a table or card opened by a terminal.
inline constexpr std::string_view openTableStatus = "A"; // STATUS: open
inline constexpr std::string_view openTableKind = "M";   // TIPO
inline constexpr int blankCashRegister = 0;              // COD_CAIXA when none is given

// PDA_PRINT: a print request for an item added to an open table.
inline constexpr std::string_view printKind = "M";    // BEM
inline constexpr std::string_view printPending = "A"; // STATUS: waiting to be printed

} // namespace zelta::db::codes
