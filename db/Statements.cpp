/*
 * Holds the remote methods' SQL as lines, each set built once into a function-local static and
 * returned by reference. Caller values fill the positional ? markers; the fixed codes from Codes.h
 * are written into the text as quoted literals, so only the marked columns vary per call.
 */
#include "db/Statements.h"

#include "db/Codes.h"

#include <string_view>

namespace zelta::db::statements {

namespace {

// Wraps a code in single quotes without escaping, which the codes passed here need not:
// quoted(codes::yes) gives 'S'.
std::string quoted(std::string_view code) {
    return "'" + std::string(code) + "'";
}

} // namespace

const Lines& releaseTerminal() {
    static const Lines lines = {"delete from PDA_ATIVO ", " where NR=?"};
    return lines;
}

const Lines& bindTerminal() {
    static const Lines lines = {"insert into PDA_ATIVO(NR,IP) ", " values(?,?) "};
    return lines;
}

// Five markers, in order: COD_CAIXA, NOME_CLIENTE, Mesa_Cartao, COD_ATENDENTE, ATENDENTE; every
// other column gets a code, a zero, or the server's current date and time.
const Lines& openTable() {
    static const Lines lines = [] {
        const std::string indent = "       ";
        return Lines{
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
    }();
    return lines;
}

// Two markers, ID then IP; BEM and STATUS are fixed, so each new row starts out pending.
const Lines& printRequest() {
    static const Lines lines = {"insert into PDA_PRINT(ID, BEM, STATUS, IP) ",
                                "       values(?," + quoted(codes::printKind) + "," +
                                    quoted(codes::printPending) + ",?) "};
    return lines;
}

} // namespace zelta::db::statements
