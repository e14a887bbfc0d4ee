// SPDX-License-Identifier: MIT
// compare_workbooks: two result workbooks, compared over the flat columns that hold the
// watched facts.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <anaf/changes.h>
#include <anaf/columns.h>
#include <anaf/errors.h>
#include <anaf/status.h>

#include "changes/list_changes.h"
#include "changes/watched_facts.h"
#include "core/whole_number.h"
#include "workbook/atomic_replace.h"
#include "workbook/named_columns.h"

namespace anaf {

namespace {

// Where each column sits among the ones asked for.
enum Column : std::size_t { CLEAN, STATUS, DATE, FIRST_FACT };

std::vector<std::string_view> asked_columns() {
    std::vector<std::string_view> names = {columns::CIF_CURAT, columns::STATUS,
                                           columns::DATA_CAUTARE};
    for (const WatchedFact& f : WATCHED_FACTS) {
        names.push_back(f.column);
    }
    return names;
}

// A row's answer: "OK" is a record, "NOT_FOUND" a code ANAF does not know; any other status
// (CIF_INVALID, EROARE_FINALA, ...) is no answer at all.
std::optional<AnswerFacts> row_answer(const detail::SheetColumns& sheet, std::size_t row) {
    const CellValue* cells = &sheet.cells[row * sheet.width];
    const std::string word = fact_text(cells[STATUS], FactKind::Text);
    if (word == status::NOT_FOUND) {
        return AnswerFacts{};
    }
    if (word != status::OK) {
        return std::nullopt;
    }
    AnswerFacts answer;
    answer.found = true;
    for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
        answer.facts[i] = fact_text(cells[FIRST_FACT + i], WATCHED_FACTS[i].kind);
    }
    return answer;
}

struct ListedWorkbook {
    std::vector<ListedAnswer> entries;
    FactMask columns{};  // which watched facts the workbook has a column for
};

ListedWorkbook read_list(const std::filesystem::path& path) {
    const detail::SheetColumns sheet = read_named_columns(path, asked_columns());
    if (!sheet.present[CLEAN] || !sheet.present[STATUS]) {
        throw InputError(
            "Registrul nu este un fișier de rezultate (lipsesc coloanele CIF_Curat "
            "și Status): " +
            utf8_path(path));
    }
    ListedWorkbook list;
    for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
        list.columns[i] = sheet.present[FIRST_FACT + i];
    }
    for (std::size_t row = 0; row < sheet.row_count(); ++row) {
        const CellValue* cells = &sheet.cells[row * sheet.width];
        const auto cif = whole_number_value(cells[CLEAN]);
        if (!cif) {
            continue;  // an invalid code: nothing was asked
        }
        list.entries.push_back(
            {*cif, row_answer(sheet, row), fact_text(cells[DATE], FactKind::Text)});
    }
    // Only found codes carry Data_Cautare, but one run asks every code for the same date.
    std::string run_date;
    for (const ListedAnswer& e : list.entries) {
        if (run_date.empty()) {
            run_date = e.date;
        }
    }
    for (ListedAnswer& e : list.entries) {
        if (e.date.empty()) {
            e.date = run_date;
        }
    }
    return list;
}

}  // namespace

ChangeList compare_workbooks(const std::filesystem::path& earlier,
                             const std::filesystem::path& later) {
    const ListedWorkbook before = read_list(earlier);
    const ListedWorkbook now = read_list(later);
    FactMask both{};
    for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
        both[i] = before.columns[i] && now.columns[i];
    }
    return compare_lists(before.entries, now.entries, both);
}

}  // namespace anaf
