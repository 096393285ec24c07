#pragma once
// The module's ad-hoc statement qExec as a provider's data set (`dsQexec`). It only ever holds
// the last insert or delete of a remote method, so it is never run from here: running it again
// would repeat that change. Every call that would run it is refused with a clear message.

#include "session/AdHocStatement.h"
#include "session/providers/DataSet.h"

namespace zelta::session::providers {

class AdHocDataSet : public DataSet {
public:
    explicit AdHocDataSet(const AdHocStatement& statement) : statement_(statement) {}

    db::ParamList& params() override { return params_; }
    bool isOpen() const override { return false; }
    void close() override {}
    void open(firebird::Transaction* tx = nullptr) override;
    const std::vector<db::FieldDecl>& fields() const override { return none_; }
    std::optional<Row> next() override { return std::nullopt; }
    PacketKeys packetKeys() override { return {}; }
    void execute() override;

private:
    const AdHocStatement& statement_;
    db::ParamList params_;
    std::vector<db::FieldDecl> none_;
};

} // namespace zelta::session::providers
