/*
 * Reserves the next print request codes by inserting placeholder PDA_PRINT rows in a transaction
 * it keeps open. It also counts, through the monitoring tables, the session statements stalled on
 * those rows.
 */
#include "tests/reliability/PrintBlocker.h"

namespace zelta::reliability {

PrintBlocker::PrintBlocker(const test::TestDatabase& db, int codes)
    : attachment_(db.params()), tx_(attachment_.startTransaction()) {
    // gen_id with step 0 reads GEN_PDA_PRINT without advancing it.
    auto last = attachment_.prepare("select gen_id(GEN_PDA_PRINT, 0) from rdb$database")
                    .open(tx_, {})
                    .next()
                    .value()
                    .at(0);
    // For example, a generator at 41 with codes 3 inserts codes 42, 43 and 44.
    const auto first = std::get<std::int64_t>(last) + 1;
    auto insert = attachment_.prepare("insert into PDA_PRINT (CODIGO, ID, BEM, STATUS, IP) "
                                      "values (?, -1, 'X', 'X', 'blocker')");
    for (std::int64_t code = first; code < first + codes; ++code)
        insert.execute(tx_, {code});
}

std::int64_t waitingPrintRequests(const test::TestDatabase& db) {
    // The session's statement text starts so; the blocker's is written otherwise.
    return std::get<std::int64_t>(
        db.scalar("select count(*) from MON$STATEMENTS where MON$STATE = 1 "
                  "and MON$SQL_TEXT starting with 'insert into PDA_PRINT(ID' "
                  "and MON$ATTACHMENT_ID <> current_connection"));
}

} // namespace zelta::reliability
