#pragma once
// The update hooks of dspMesasI and DS_DatItens: notices to the operator while a terminal's
// changes are applied. Each notice is handed to the control window and shown there; the
// handler goes on at once. Neither marks a record applied.

#include "session/WindowOperations.h"
#include "session/providers/UpdateRecord.h"

namespace zelta::session::handlers {

// Every kind of change: "registro atualizado" followed by the first field of SourceDS.
void dspMesasIBeforeUpdateRecord(WindowOperations* window, const providers::UpdateRecord& record,
                                 bool& applied);

// Inserted records only: the first field of SourceDS, then the second and the third field of
// the inserted record, as three notices in that order.
void DS_DatItensBeforeUpdateRecord(WindowOperations* window, const providers::UpdateRecord& record,
                                   bool& applied);

} // namespace zelta::session::handlers
