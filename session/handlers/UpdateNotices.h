#pragma once
// The update hooks of dspMesasI and DS_DatItens: notices to the operator while a terminal's
// changes are applied. Each notice is handed to the control window and shown there; the
// handler goes on at once. Neither marks a record applied. The window learns which terminal
// the notice comes from, so that it can merge a flood of them; the log gets the notice with
// the record's values masked.

#include "session/WindowOperations.h"
#include "session/providers/UpdateRecord.h"

#include <string>

namespace zelta::session::handlers {

struct NoticeTarget {
    WindowOperations* window = nullptr; // none: the notices go nowhere
    std::string terminal;               // the terminal's address
};

// Every kind of change: "registro atualizado" followed by the first field of SourceDS.
void dspMesasIBeforeUpdateRecord(const NoticeTarget& target, const providers::UpdateRecord& record,
                                 bool& applied);

// Inserted records only: the first field of SourceDS, then the second and the third field of
// the inserted record, as three notices in that order.
void DS_DatItensBeforeUpdateRecord(const NoticeTarget& target,
                                   const providers::UpdateRecord& record, bool& applied);

} // namespace zelta::session::handlers
