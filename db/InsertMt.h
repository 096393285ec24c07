#pragma once
// The stored procedure INSERT_MT that adds an item to an open table: its name and its 18 input
// parameters in the order the procedure declares them, with the types and widths the server
// declares for them. Positions are 0-based, as Insert_Mt addresses them.

#include "db/Contract.h"

#include <cstddef>
#include <string_view>

namespace zelta::db::insert_mt {

inline constexpr std::string_view procedureName = "INSERT_MT";

inline constexpr std::size_t ICODIGO = 0;
inline constexpr std::size_t ICOD_MESAS_ABERTAS = 1;
inline constexpr std::size_t INCUPOM = 2;
inline constexpr std::size_t ICOD_PRODUTO = 3;
inline constexpr std::size_t IDESCRICAO = 4;
inline constexpr std::size_t IUNIDADE = 5;
inline constexpr std::size_t IQUANTIDADE = 6;
inline constexpr std::size_t IUNITARIO = 7;
inline constexpr std::size_t ITOTAL = 8;
inline constexpr std::size_t IHORA = 9;
inline constexpr std::size_t ISERVICO = 10;
inline constexpr std::size_t IOBS = 11;
inline constexpr std::size_t ICOD_ATENDENTE = 12;
inline constexpr std::size_t IATENDENTE = 13;
inline constexpr std::size_t IOPERADOR = 14;
inline constexpr std::size_t IACOMPANHANTE = 15;
inline constexpr std::size_t IIP = 16;
inline constexpr std::size_t IMC_ORIGEM = 17;
inline constexpr std::size_t parameterCount = 18;

// The parameter list as a fresh procedure object holds it: every value Null.
ParamList parameters();

// The argument of Insert_Mt that fills `parameter`, by which a value its column cannot hold
// is refused; the parameter's own name for one Insert_Mt leaves alone, or one a terminal added.
std::string_view argumentOf(std::string_view parameter);

} // namespace zelta::db::insert_mt
