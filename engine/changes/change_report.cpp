// SPDX-License-Identifier: MIT
// The change report: a table of one row per change, written as the sheet "Modificări".
#include <string>
#include <unordered_set>
#include <vector>

#include <anaf/changes.h>

#include "core/row_builder.h"
#include "util/romanian_plural.h"
#include "workbook/sheet_writer.h"

namespace anaf {

namespace {

// Turns a ChangeList into a table, a sheet and short Romanian sentences. The table puts the
// changes first and the unanswered codes after them, and one static vector of column names serves
// both to fill its rows and to select its columns. The sentences count the same two lists, with
// change_summary adding the one from unanswered_summary at its end.
const std::vector<ColumnName>& report_columns() {
    static const std::vector<ColumnName> columns = {
        "CIF",  "Denumire",           "Ce s-a schimbat", "Înainte",
        "Acum", "Verificat anterior", "Verificat acum"};
    return columns;
}

// Romanian counts: "1 cod", "2 coduri", "20 de coduri".
std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) +
           (n == 1 ? std::string(" ") + one : std::string(count_takes_de(n) ? " de " : " ") + many);
}

}  // namespace

ResultTable change_report_table(const ChangeList& list) {
    const auto& col = report_columns();
    std::vector<ResultRow> rows;
    rows.reserve(list.changes.size() + list.unanswered.size());
    // Pointers save copying the changes; they hold because the list outlives the loop and is not
    // modified.
    std::vector<const Change*> shown;
    shown.reserve(list.changes.size() + list.unanswered.size());
    for (const Change& c : list.changes) {
        shown.push_back(&c);
    }
    for (const Change& c : list.unanswered) {
        shown.push_back(&c);
    }
    for (const Change* change : shown) {
        const Change& c = *change;
        ResultRow row;
        detail::RowBuilder::reserve(row, col.size());
        // Values meet their columns by position, so the order in report_columns and these seven
        // appends must change together.
        row.append(col[0], c.cif);
        row.append(col[1], c.name);
        row.append(col[2], c.what);
        row.append(col[3], c.before);
        row.append(col[4], c.after);
        row.append(col[5], c.checked_before);
        row.append(col[6], c.checked_now);
        rows.push_back(std::move(row));
    }
    return ResultTable::from_rows(std::move(rows)).select(col);
}

void write_change_report(const ChangeList& list, const std::filesystem::path& path) {
    write_sheet(change_report_table(list), path, "Modificări");
}

std::string unanswered_summary(const ChangeList& list) {
    const std::size_t n = list.unanswered.size();
    // Empty means nothing to tell; change_summary relies on this to leave out the second sentence.
    if (n == 0) {
        return {};
    }
    return counted(n, "cod", "coduri") +
           (n == 1 ? " nu a putut fi comparat" : " nu au putut fi comparate") +
           " (fără răspuns de la ANAF).";
}

std::string change_summary(const ChangeList& list) {
    std::string text = "Nicio modificare față de verificarea anterioară.";
    if (!list.changes.empty()) {
        // One code can have several changes, so distinct codes are counted apart: three changes
        // over two codes give "3 modificări la 2 coduri."
        std::unordered_set<std::int64_t> codes;
        for (const Change& c : list.changes) {
            codes.insert(c.cif);
        }
        text = counted(list.changes.size(), "modificare", "modificări") + " la " +
               counted(codes.size(), "cod", "coduri") + ".";
    }
    if (const std::string unanswered = unanswered_summary(list); !unanswered.empty()) {
        text += " " + unanswered;
    }
    return text;
}

}  // namespace anaf
