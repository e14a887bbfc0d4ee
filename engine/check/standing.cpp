// SPDX-License-Identifier: MIT
#include <anaf/standing.h>

namespace anaf {

namespace {

// Reads a company's yes/no facts out of a result table and shows them as "DA", "NU" or nothing.
// standing_of makes the labelled lines that both the one-line text and the extended table are
// built from, while standing_warns looks at the raw flags. A row past the table's end reads as
// empty cells, so it gives blank values and no warning.
CellValue fact_cell(const ResultTable& table, std::size_t row, std::string_view column) {
    return row < table.row_count() ? table.cell(row, ColumnName(column)) : CellValue();
}

}  // namespace

// A cell that is not a boolean gives an empty text, which keeps "not known" apart from "NU".
std::string yes_no(const CellValue& flag) {
    if (!flag.is_bool()) {
        return {};
    }
    return flag.as_bool() ? "DA" : "NU";
}

// There is one line per entry of STANDING_FACTS, in that order, even when the value is blank.
std::vector<StandingLine> standing_of(const ResultTable& table, std::size_t row) {
    std::vector<StandingLine> lines;
    lines.reserve(STANDING_FACTS.size());
    for (const StandingFact& fact : STANDING_FACTS) {
        lines.push_back({fact.label, yes_no(fact_cell(table, row, fact.column))});
    }
    return lines;
}

std::string standing_text(const ResultTable& table, std::size_t row) {
    std::string text;
    for (const StandingLine& line : standing_of(table, row)) {
        // Unknown facts are dropped here, so the text may be empty.
        if (!line.value.empty()) {
            text += (text.empty() ? "" : ", ") + std::string(line.label) + ": " + line.value;
        }
    }
    return text;
}

// Warns on a known inactive company or a known non-payer of VAT. A flag that is not a boolean
// never warns.
bool standing_warns(const ResultTable& table, std::size_t row) {
    const CellValue inactive = fact_cell(table, row, columns::INACTIV_STATUS);
    const CellValue vat_payer = fact_cell(table, row, columns::PLATITOR_TVA_SCPTVA);
    return (inactive.is_bool() && inactive.as_bool()) ||
           (vat_payer.is_bool() && !vat_payer.as_bool());
}

ResultTable with_standing(const ResultTable& table, const std::vector<ColumnName>& leading) {
    std::vector<ResultRow> rows(table.row_count());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const ColumnName& column : leading) {
            rows[r].append(column, table.cell(r, column));
        }
        // Blank values are appended as well, so each row has the same columns in the same order.
        for (const StandingLine& line : standing_of(table, r)) {
            rows[r].append_text(ColumnName(line.label), line.value);
        }
    }
    return ResultTable::from_rows(std::move(rows));
}

}  // namespace anaf
