// SPDX-License-Identifier: MIT
// What a run's result table says in numbers: how many codes ended in each status, and which
// codes fail the CUI check digit. The window, the console menu and the command line all
// word their closing line from it. Nothing here throws but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <anaf/result_table.h>

namespace anaf {

// A code whose number fails has_valid_check_digit: likely a date, a number in scientific
// notation or a typing slip that happens to name some other company.
struct CheckDigitFailure {
    std::int64_t number = 0;
    std::string original;  // the code as the input held it (CIF_Original), else the number
    bool answered = true;  // ANAF answered for it (found or not found)
};

struct RunSummary {
    std::size_t ok = 0;
    std::size_t not_found = 0;
    std::size_t invalid = 0;       // CIF_INVALID
    std::size_t no_answer = 0;     // FARA_RASPUNS_DUPA_RETRY
    std::size_t failed = 0;        // EROARE_FINALA: ...
    std::size_t unknown = 0;       // NECUNOSCUT, or a status this version does not know
    std::size_t invalid_date = 0;  // DATA_INVALIDA (ledger rows not asked)
    // Each failing number once, in table order.
    std::vector<CheckDigitFailure> check_digit_failures;

    // Rows ANAF gave no answer for: exit status 3 and a run worth repeating.
    std::size_t unanswered() const { return no_answer + failed + unknown; }
};

// Counts the rows of a final table (CIF_Curat, Status), a single check's table, or a partial
// table of service rows (CIF, Status). A table without a Status column counts nothing.
RunSummary summarize_results(const ResultTable& table);

// "9.512 OK, 418 negăsite, 60 invalide, 10 fără răspuns." with only the counts that are not
// zero; then, when some ledger rows have no usable date, "2 rânduri au data facturii
// invalidă."; then, when some codes fail the check digit, "3 coduri au cifra de control greșită:
// verificați-le." Empty for a summary that counts nothing.
std::string summary_text(const RunSummary& summary);

// Only the check-digit sentence, or an empty text when every number passes.
std::string check_digit_text(const RunSummary& summary);

// The first sentence after a bulk run: "Bulk check finalizat cu succes!", or, when some codes
// got no answer, "Bulk check finalizat, dar 3 coduri nu au primit răspuns de la ANAF."
std::string bulk_closing_text(const RunSummary& summary);

// Row 1 of a list read as a header although its code cell reads as a valid code:
// "Rândul 1 este tratat ca antet și nu a fost verificat: RO 14399840."
std::string header_row_text(const std::string& code);

// A count of codes as Romanian says it: "1 cod", "2 coduri", "20 de coduri", "1.001 de coduri".
std::string codes_count(std::size_t n);

}  // namespace anaf
