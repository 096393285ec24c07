/*
 * Checks a load run against the database. It reads every item whose remark carries the run's
 * prefix, and the print request counts grouped by terminal address and table. It then compares
 * them with what each terminal's ledger says was added, refused, or left without a reply. Rows are
 * erased from the maps as they are matched, so whatever is left at the end is reported as
 * unexplained. Faults are gathered as text in the result.
 */
#include "bench/load/DatabaseCheck.h"

#include <map>
#include <utility>

namespace zelta::bench {

namespace {

using firebird::Value;

// A value of another type, such as a null, reads as 0 here and as an empty string in text.
std::int64_t integer(const Value& v) {
    return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0;
}
std::string text(const Value& v) {
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
}

// Keeps at most 20 messages and one "... and more" marker, so the list never grows past 21
// entries.
void fault(CheckResult& r, std::string message) {
    if (r.faults.size() < 20)
        r.faults.push_back(std::move(message));
    else if (r.faults.size() == 20)
        r.faults.push_back("... and more");
}

} // namespace

CheckResult checkDatabase(const firebird::AttachmentParams& database, const std::string& run,
                          const std::vector<Ledger>& ledgers) {
    firebird::Attachment attachment(database);
    auto tx = attachment.startTransaction();

    // Items by their remark: the tables they are on.
    std::map<std::string, std::vector<std::int64_t>> items;
    {
        auto statement = attachment.prepare(
            "SELECT OBS, COD_MESAS_ABERTAS FROM MESAS_ITENS WHERE OBS STARTING WITH ?");
        // Items with the same remark are grouped, and the number of tables listed for a remark is
        // its number of copies.
        auto cursor = statement.open(tx, {Value("zl " + run + " ")});
        while (auto row = cursor.next())
            items[text((*row)[0])].push_back(integer((*row)[1]));
    }
    // Print requests by terminal address and table.
    std::map<std::pair<std::string, std::int64_t>, std::uint64_t> prints;
    {
        auto statement = attachment.prepare("SELECT IP, ID, COUNT(*) FROM PDA_PRINT"
                                            " WHERE IP STARTING WITH ? GROUP BY IP, ID");
        auto cursor = statement.open(tx, {Value("load-" + run + "-")});
        while (auto row = cursor.next())
            prints[{text((*row)[0]), integer((*row)[1])}] =
                static_cast<std::uint64_t>(integer((*row)[2]));
    }
    tx.commit();

    CheckResult r;
    std::map<std::pair<std::string, std::int64_t>, std::pair<std::uint64_t, std::uint64_t>>
        expectedPrints; // (address, table) -> (certain, uncertain)
    for (const Ledger& ledger : ledgers) {
        for (const AddedItem& item : ledger.items) {
            auto found = items.find(item.remark);
            const std::size_t copies = found == items.end() ? 0 : found->second.size();
            const bool onItsTable = copies == 1 && found->second.front() == item.table;
            // An entry is made for the (address, table) of every item, even a refused one. That
            // table's expectation then starts at (0, 0), and any print request for it is reported
            // below.
            auto& expected = expectedPrints[{ledger.terminalAddress, item.table}];
            switch (item.outcome) {
            case AddedItem::Outcome::Added:
                ++r.itemsExpected;
                ++expected.first;
                if (onItsTable)
                    ++r.itemsFound;
                else if (copies == 0)
                    fault(r, "item \"" + item.remark + "\" was added but is missing");
                else if (copies > 1)
                    fault(r, "item \"" + item.remark + "\" is there " + std::to_string(copies) +
                                 " times");
                else
                    fault(r, "item \"" + item.remark + "\" is on table " +
                                 std::to_string(found->second.front()) + ", not " +
                                 std::to_string(item.table));
                break;
            case AddedItem::Outcome::Refused:
                if (copies > 0)
                    fault(r, "item \"" + item.remark + "\" was refused but is there");
                break;
            // An item with no reply may or may not be there, so only duplicates count as faults.
            // It raises the upper bound for print requests instead.
            case AddedItem::Outcome::Unknown:
                ++r.itemsUncertain;
                ++expected.second;
                if (copies > 1)
                    fault(r, "item \"" + item.remark + "\" is there " + std::to_string(copies) +
                                 " times");
                break;
            }
            // Erased once checked, so a later ledger item with the same remark finds no copies,
            // and the loop below sees only rows no ledger item claimed.
            if (found != items.end())
                items.erase(found);
        }
    }
    for (const auto& [remark, tables] : items)
        fault(r, "item \"" + remark + "\" is there but no terminal of this run added it");

    for (const auto& [key, expected] : expectedPrints) {
        auto found = prints.find(key);
        const std::uint64_t count = found == prints.end() ? 0 : found->second;
        r.printsExpected += expected.first;
        r.printsFound += std::min(count, expected.first);
        // The count must lie between the certain number and the certain plus uncertain number.
        // With 3 added and 2 unanswered, 3 to 5 print requests pass, while 2 or 6 are faults.
        // printsFound credits at most the certain number.
        if (count < expected.first || count > expected.first + expected.second)
            fault(r, "table " + std::to_string(key.second) + " of " + key.first + " has " +
                         std::to_string(count) + " print requests for " +
                         std::to_string(expected.first) + " items added");
        if (found != prints.end())
            prints.erase(found);
    }
    // Groups left after the erasures are for addresses and tables that no ledger item of this run
    // touched.
    for (const auto& [key, count] : prints)
        fault(r, std::to_string(count) + " print requests for table " + std::to_string(key.second) +
                     " of " + key.first + " that no item of this run explains");
    return r;
}

} // namespace zelta::bench
