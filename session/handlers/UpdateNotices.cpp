/*
 * Operator notices for two update hooks. Each notice goes through showNotice, which does nothing
 * when there is no window. The window gets the full text with the terminal's address, and the
 * logged copy has the value masked.
 */
#include "session/handlers/UpdateNotices.h"

namespace zelta::session::handlers {

namespace {

constexpr const char* title = "ZeltaMobileServer";

// `fixed` followed by a record's value; the log sees the value as "***".
void showNotice(const NoticeTarget& target, const std::string& fixed, const std::string& value) {
    if (!target.window)
        return;
    // The first text is shown and the second is logged. For example, fixed "registro atualizado"
    // with value "12" logs "registro atualizado***". An empty value adds no mask.
    target.window->showNotice({target.terminal, title, MessageIcon::None, fixed + value,
                               fixed + (value.empty() ? "" : "***")});
}

} // namespace

void dspMesasIBeforeUpdateRecord(const NoticeTarget& target, const providers::UpdateRecord& record,
                                 bool&) {
    showNotice(target, "registro atualizado", record.sourceText(0));
}

void DS_DatItensBeforeUpdateRecord(const NoticeTarget& target,
                                   const providers::UpdateRecord& record, bool&) {
    // Modifications and deletions raise no notice at all.
    if (record.kind != providers::UpdateKind::Insert) {
        return;
    }
    showNotice(target, "", record.sourceText(0));
    showNotice(target, "", record.deltaText(1));
    showNotice(target, "", record.deltaText(2));
}

} // namespace zelta::session::handlers
