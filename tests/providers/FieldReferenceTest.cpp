// The field reference of docs/providers.md against what the providers send: every provider's
// fields, in order, with their packet types, as the field descriptions on a fresh database give
// them. A column added to db/ or the schema without its line in the reference fails here.

#include "tests/providers/ProviderFixture.h"

#include <fstream>
#include <map>
#include <sstream>

namespace zelta::tests {
namespace {

namespace json = boost::json;

struct DocumentedField {
    std::string name, type;
    std::string onlyFor; // a row that holds for one provider of a shared table only
};

std::string unquoted(std::string cell) {
    const auto first = cell.find_first_not_of(' ');
    const auto last = cell.find_last_not_of(' ');
    cell = first == std::string::npos ? "" : cell.substr(first, last - first + 1);
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`')
        cell = cell.substr(1, cell.size() - 2);
    return cell;
}

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line.substr(1)); // after the first "|"
    std::string cell;
    while (std::getline(in, cell, '|'))
        out.push_back(cell);
    return out;
}

// Provider name -> its documented fields, from the "### `a`, `b`" headings of the section and
// the first table under each.
std::map<std::string, std::vector<DocumentedField>> documentedFields() {
    std::ifstream file(std::string(ZELTA_SOURCE_DIR) + "/docs/providers.md");
    EXPECT_TRUE(file) << "docs/providers.md not found";
    std::map<std::string, std::vector<DocumentedField>> fields;
    std::vector<std::string> providers;
    bool inSection = false, tableSeen = false;
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Fields of each provider";
            providers.clear();
            continue;
        }
        if (!inSection)
            continue;
        if (line.rfind("### ", 0) == 0) {
            providers.clear();
            tableSeen = false;
            for (std::size_t at = line.find('`'); at != std::string::npos;
                 at = line.find('`', line.find('`', at + 1) + 1))
                providers.push_back(line.substr(at + 1, line.find('`', at + 1) - at - 1));
            continue;
        }
        if (line.rfind("| `", 0) == 0 && !providers.empty()) {
            const auto row = cells(line);
            if (row.size() < 3)
                continue;
            DocumentedField field{unquoted(row[0]), unquoted(row[1]), {}};
            // "`dspMesasI` only: ..."
            const std::string& meaning = row[2];
            const auto only = meaning.find("` only");
            if (meaning.rfind(" `", 0) == 0 && only != std::string::npos)
                field.onlyFor = meaning.substr(2, only - 2);
            for (const auto& p : providers)
                if (field.onlyFor.empty() || field.onlyFor == p)
                    fields[p].push_back(field);
            tableSeen = true;
        } else if (tableSeen && line.empty()) {
            providers.clear(); // one table per heading
        }
    }
    return fields;
}

// "string(150), required", "decimal(18,2)", "string(1) fixed", "integer"...
std::string typeText(const json::object& field) {
    std::string text(field.at("type").as_string());
    if (text == "string")
        text += "(" + std::to_string(field.at("width").as_int64()) + ")";
    if (text == "decimal")
        text += "(" + std::to_string(field.at("precision").as_int64()) + "," +
                std::to_string(field.at("scale").as_int64()) + ")";
    if (const auto* fixed = field.if_contains("fixed"); fixed && fixed->as_bool())
        text += " fixed";
    if (const auto* required = field.if_contains("required"); required && required->as_bool())
        text += ", required";
    return text;
}

class FieldReference : public ProviderTest {};

TEST_F(FieldReference, EveryProviderIsDescribedFieldByField) {
    const auto documented = documentedFields();
    const std::vector<std::string> providers = {
        "dsEstoque", "dspAux",     "dspProdutos",    "dspFuncionarios", "dspMesas",  "DS_DatItens",
        "dspMesasI", "dspClasses", "dspObservacoes", "dspPDA",          "dspConfig",
    };
    for (const auto& provider : providers) {
        SCOPED_TRACE(provider);
        const json::value ownerData =
            provider == "dspAux" ? json::value(json::array{"", nullptr, ""}) : json::value();
        const auto packet = getRecords(provider, 0, 1, nullptr, ownerData).packet;
        std::vector<std::pair<std::string, std::string>> sent, written;
        for (const auto& f : packet.at("fields").as_array())
            sent.emplace_back(std::string(f.at("name").as_string()), typeText(f.as_object()));
        const auto found = documented.find(provider);
        ASSERT_NE(found, documented.end())
            << provider << " has no field table in docs/providers.md";
        for (const auto& f : found->second)
            written.emplace_back(f.name, f.type);
        EXPECT_EQ(written, sent);
    }
    EXPECT_EQ(documented.size(), providers.size()) << "a table for a provider that has no fields";
}

} // namespace
} // namespace zelta::tests
