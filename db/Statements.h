#pragma once
// The statements of the remote methods, line by line as qExec holds them (each line is followed
// by CR LF in the statement text). Every caller's value travels as a parameter: a "?" stands
// wherever one goes, and `values` names the remote method's argument that fills each, in
// order: a value its column cannot hold is refused under that name. One header: a method's
// statement is written here and nowhere else.

#include "db/Codes.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelta::db::statements {

using Lines = std::vector<std::string>;

struct Statement {
    Lines lines;
    std::vector<std::string_view> values; // the arguments of the markers, in marker order
};

namespace detail {
inline std::string quoted(std::string_view code) {
    return "'" + std::string(code) + "'";
}
} // namespace detail

// Ativa_PDA, action 0: the terminal number is free again.
inline const Statement& releaseTerminal() {
    static const Statement statement{{"delete from PDA_ATIVO ", " where NR=?"}, {"vNrPDA"}};
    return statement;
}

// Ativa_PDA, action 1: the terminal number is bound to an address.
inline const Statement& bindTerminal() {
    static const Statement statement{{"insert into PDA_ATIVO(NR,IP) ", " values(?,?) "},
                                     {"vNrPDA", "vIpPDA"}};
    return statement;
}

// CriaMC: a table or card is opened. The cash register is vCaixa, or 0 when it is blank.
inline const Statement& openTable() {
    using detail::quoted;
    static const Statement statement = [] {
        const std::string indent = "       ";
        Lines lines{
            "insert into MESAS_ABERTAS( ",
            indent + "COD_CAIXA, ",
            indent + "NOME_CLIENTE, ",
            indent + "Homem, ",
            indent + "Mesa_Cartao, ",
            indent + "COD_ATENDENTE, ",
            indent + "ATENDENTE, ",
            indent + "Vip, ",
            indent + "Cobrar_Consuma, ",
            indent + "Data_Abertura, ",
            indent + "Hora_Abertura, ",
            indent + "Subtotal, ",
            indent + "Desconto, ",
            indent + "Servico, ",
            indent + "Saldo, ",
            indent + "Status, ",
            indent + "Recebido, ",
            indent + "Tipo) ",
            "values(",
            indent + "?, ",
            indent + "?, ",
            indent + quoted(codes::yes) + ", ",
            indent + "?, ",
            indent + "?, ",
            indent + "?, ",
            indent + quoted(codes::no) + ", ",
            indent + quoted(codes::no) + ", ",
            indent + "current_date, ",
            indent + "current_time, ",
            indent + "0, ",
            indent + "0, ",
            indent + "0, ",
            indent + "0, ",
            indent + quoted(codes::openTableStatus) + ", ",
            indent + quoted(codes::no) + ", ",
            indent + quoted(codes::openTableKind) + " ",
            ") ",
        };
        return Statement{std::move(lines),
                         {"vCaixa", "vMC_Nome", "vMesa_Cartao", "vCod_Atendente", "vAtendente"}};
    }();
    return statement;
}

// Insert_Mt: the print request of an added item.
inline const Statement& printRequest() {
    using detail::quoted;
    static const Statement statement{{"insert into PDA_PRINT(ID, BEM, STATUS, IP) ",
                                      "       values(?," + quoted(codes::printKind) + "," +
                                          quoted(codes::printPending) + ",?) "},
                                     {"vCod_Mesas_Abertas", "vIP"}};
    return statement;
}

} // namespace zelta::db::statements
