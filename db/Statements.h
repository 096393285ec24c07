#pragma once
// The statements of the remote methods, line by line as qExec holds them (each line is followed
// by CR LF in the statement text). Every caller's value travels as a parameter: a "?" stands
// wherever one goes, in the order given beside each statement.

#include <string>
#include <vector>

namespace zelta::db::statements {

using Lines = std::vector<std::string>;

// Ativa_PDA, action 0: the terminal number is free again. Values: vNrPDA.
const Lines& releaseTerminal();
// Ativa_PDA, action 1: the terminal number is bound to an address. Values: vNrPDA, vIpPDA.
const Lines& bindTerminal();
// CriaMC: a table or card is opened. Values: COD_CAIXA, vMC_Nome, vMesa_Cartao,
// vCod_Atendente, vAtendente.
const Lines& openTable();
// Insert_Mt: the print request of an added item. Values: vCod_Mesas_Abertas, vIP.
const Lines& printRequest();

} // namespace zelta::db::statements
