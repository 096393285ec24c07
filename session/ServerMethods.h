#pragma once
// TServerMethods1: the session module. One instance per session that calls it, created on
// the session's first call and destroyed with the session. Holds the connection Con1, the
// ad-hoc statement qExec, the procedure object ProcInsertMT and the data providers.

#include "server/RemoteClass.h"
#include "session/AdHocStatement.h"
#include "session/DatabaseConnection.h"
#include "session/SessionEnvironment.h"
#include "session/StoredProcedure.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelta::session {

class ProviderSet;

class TServerMethods1 : public server::RemoteObject {
    // First, so that it outlives everything that reaches it.
    SessionEnvironment env_;

public:
    explicit TServerMethods1(SessionEnvironment env);
    ~TServerMethods1() override;
    // Gives the call's turn at the database to the next session.
    void callEnded() noexcept override;

    // Remote methods.
    void Ativa_PDA(std::int32_t vNrPDA, const std::string& vIpPDA, std::uint16_t xAcao);
    void CriaMC(const std::string& vCaixa, const std::string& vMC_Nome,
                const std::string& vMesa_Cartao, const std::string& vCod_Atendente,
                const std::string& vAtendente);
    void Insert_Mt(std::int32_t vCodigo, std::int32_t vCod_Mesas_Abertas,
                   const std::string& vCod_Produto, const std::string& vDescricao,
                   double vQuantidade, const std::string& vObs, std::int32_t vCod_Atendente,
                   const std::string& vAtendente, const std::string& vIP, double vMC_Origem);
    std::string EchoString(const std::string& value);
    std::string ReverseString(const std::string& value);

    // The connection's before-connect step (also a remote method): hands the caption (and,
    // while the settings are not loaded, an error box and a terminate request) to the window
    // and rebuilds Con1's parameter list. Never connects by itself.
    void Con1BeforeConnect();

    DatabaseConnection Con1;
    AdHocStatement qExec;
    StoredProcedure ProcInsertMT;
    ProviderSet& providers();
    const SessionEnvironment& environment() const { return env_; }
    // The address of the terminal the session serves; empty outside a server (tests).
    std::string terminalAddress() const;

private:
    std::unique_ptr<ProviderSet> providers_;
};

} // namespace zelta::session
