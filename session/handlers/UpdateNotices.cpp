#include "session/handlers/UpdateNotices.h"

namespace zelta::session::handlers {

namespace {
void showNotice(WindowOperations* window, const std::string& text) {
    if (window) {
        window->showMessage("ZeltaMobileServer", MessageIcon::None, text);
    }
}
} // namespace

void dspMesasIBeforeUpdateRecord(WindowOperations* window, const providers::UpdateRecord& record,
                                 bool&) {
    showNotice(window, "registro atualizado" + record.sourceText(0));
}

void DS_DatItensBeforeUpdateRecord(WindowOperations* window, const providers::UpdateRecord& record,
                                   bool&) {
    if (record.kind != providers::UpdateKind::Insert) {
        return;
    }
    showNotice(window, record.sourceText(0));
    showNotice(window, record.deltaText(1));
    showNotice(window, record.deltaText(2));
}

} // namespace zelta::session::handlers
