// SPDX-License-Identifier: MIT
// What changed for the companies of a re-checked list: registration for VAT, inactivity,
// VAT on receipt, split VAT, RO e-Factura, registration state, name, address, CAEN code.
// What each function throws is said at it; the others throw nothing but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <anaf/result_table.h>

namespace anaf {

// One row of the change report.
struct Change {
    std::int64_t cif = 0;
    std::string name;            // Denumire: the later answer's, else the earlier one's
    std::string what;            // Ce s-a schimbat: the fact, e.g. "Inactiv"
    std::string before;          // Înainte ("" for a fact that was empty or absent)
    std::string after;           // Acum
    std::string checked_before;  // Verificat anterior: the date of the earlier answer
    std::string checked_now;     // Verificat acum: the date of the later answer
};

struct ChangeList {
    // In the order of the later list (codes dropped from it last, in the earlier list's
    // order), the changes of one code together, most important for VAT deduction first.
    std::vector<Change> changes;
    // Codes of the later list that had an earlier answer to compare with (0: no history, so
    // there was nothing to compare).
    std::size_t codes_compared = 0;
    // Codes that could not be compared for want of an answer, in list order: what "Ce s-a
    // schimbat" is "Fără răspuns acum" (the later side has none) or "Fără răspuns anterior".
    std::vector<Change> unanswered;
    // A bulk run's report only: why the answer history could not be read (empty: it was, and
    // the lists above are the report).
    std::string unreadable;
};

inline constexpr const char* NO_ANSWER_NOW = "Fără răspuns acum";
inline constexpr const char* NO_ANSWER_BEFORE = "Fără răspuns anterior";

// The changes between two result workbooks written by this program (any version: columns
// are found by their header), matched by CIF_Curat. A code in only one of them is reported
// as added to or dropped from the list ("În listă"); a code whose row in either holds no
// answer (a failed request) is listed among `unanswered`, an invalid code is passed over. Throws
// what read_input_workbook throws, and InputError for a workbook without the CIF_Curat and Status
// columns.
ChangeList compare_workbooks(const std::filesystem::path& earlier,
                             const std::filesystem::path& later);

// The report as a table: CIF, Denumire, Ce s-a schimbat, Înainte, Acum, Verificat anterior,
// Verificat acum; one row per change, in list order, then one per code that could not be
// compared. An empty list still has the columns.
ResultTable change_report_table(const ChangeList& list);

// Writes the report as a workbook with the one sheet "Modificări", replacing any file at
// `path` only once the new one is complete (throws as write_workbook does).
void write_change_report(const ChangeList& list, const std::filesystem::path& path);

// One line for a status bar or standard error: "3 modificări la 2 coduri." or
// "Nicio modificare față de verificarea anterioară.", then, when some codes could not be
// compared, "2 coduri nu au putut fi comparate (fără răspuns de la ANAF)."
std::string change_summary(const ChangeList& list);

// Only the sentence on the codes that could not be compared, or an empty text.
std::string unanswered_summary(const ChangeList& list);

}  // namespace anaf
