// SPDX-License-Identifier: MIT
#include <anaf/run_summary.h>

#include <string_view>
#include <unordered_set>

#include <anaf/cif.h>
#include <anaf/columns.h>
#include <anaf/status.h>
#include <anaf_front/texts.h>

#include "util/romanian_plural.h"

namespace anaf {

namespace {

// Counts a result table's rows by status and puts the counts into Romanian sentences.
// summarize_results sends each row's status through count_for, which picks the RunSummary counter
// to raise, and also collects the codes whose check digit is wrong. The text functions then read
// only the summary, not the table. COUNT_WORDS ties a counter to its singular and plural words, so
// summary_text can walk the counters in a fixed order.
struct CountWords {
    std::size_t RunSummary::*count;
    const char* one;
    const char* many;
};

// In the order the closing line names them.
constexpr CountWords COUNT_WORDS[] = {
    {&RunSummary::ok, "OK", "OK"},
    {&RunSummary::not_found, "negăsit", "negăsite"},
    {&RunSummary::invalid, "invalid", "invalide"},
    {&RunSummary::no_answer, "fără răspuns", "fără răspuns"},
    {&RunSummary::failed, "cu eroare", "cu eroare"},
    {&RunSummary::unknown, "necunoscut", "necunoscute"},
};

// Returns a pointer to the counter, not its value, so the caller can both raise it and compare
// which one was chosen.
std::size_t RunSummary::*count_for(std::string_view status) {
    if (status == status::OK) {
        return &RunSummary::ok;
    }
    if (status == status::NOT_FOUND) {
        return &RunSummary::not_found;
    }
    if (status == status::CIF_INVALID) {
        return &RunSummary::invalid;
    }
    if (status == status::FARA_RASPUNS_DUPA_RETRY || status == status::FARA_RASPUNS) {
        return &RunSummary::no_answer;
    }
    if (status == status::DATA_INVALIDA) {
        return &RunSummary::invalid_date;
    }
    // Matched as a prefix, so a status that goes on with details after these words still counts as
    // failed.
    if (status.starts_with(status::EROARE_FINALA)) {
        return &RunSummary::failed;
    }
    return &RunSummary::unknown;
}

}  // namespace

RunSummary summarize_results(const ResultTable& table) {
    RunSummary summary;
    const ColumnName status_column = columns::STATUS;
    const ColumnName original_column = columns::CIF_ORIGINAL;
    // Without a status column nothing can be counted, so the summary stays as constructed and
    // check digits are not looked at either.
    if (!table.has_column(status_column)) {
        return summary;
    }
    // Tables without the cleaned code column have their numbers read from the plain code column.
    const ColumnName number_column =
        table.has_column(columns::CIF_CURAT) ? columns::CIF_CURAT : columns::CIF;
    const bool has_original = table.has_column(original_column);
    std::unordered_set<std::int64_t> reported;
    for (std::size_t i = 0; i < table.row_count(); ++i) {
        const CellValue status = table.cell(i, status_column);
        // A status that is not text is looked up as an empty string.
        const auto count = count_for(status.is_text() ? status.as_text() : std::string());
        summary.*count += 1;
        const auto number = clean_cif(table.cell(i, number_column));
        // The order of these tests matters: a number enters `reported` only after it failed the
        // check digit. A wrong code on three rows raises the status counters three times but is
        // listed once, from its first row.
        if (!number || has_valid_check_digit(*number) || !reported.insert(*number).second) {
            continue;
        }
        // Shows the code as it was given when the table has it, else the cleaned number.
        std::string original =
            has_original ? text_form(table.cell(i, original_column)) : std::to_string(*number);
        // True when this row's status shows that the service knew the code or said it did not;
        // false for errors and missing answers.
        const bool answered = count == &RunSummary::ok || count == &RunSummary::not_found;
        summary.check_digit_failures.push_back({*number, std::move(original), answered});
    }
    return summary;
}

std::string romanian_count(std::size_t n) {
    std::string digits = std::to_string(n);
    // Puts a dot before each group of three digits, working from the right: 1234567 has 7 digits,
    // so dots go in at 4 and then at 1, giving 1.234.567. The position is signed because it drops
    // below zero, as for "12", where it starts at -1.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, '.');
    }
    return digits;
}

std::string check_digit_text(const RunSummary& summary) {
    const std::size_t n = summary.check_digit_failures.size();
    if (n == 0) {
        return {};
    }
    if (n == 1) {
        return "1 cod are cifra de control greșită: verificați-l.";
    }
    return codes_count(n) + " au cifra de control greșită: verificați-le.";
}

std::string header_row_text(const std::string& code) {
    return "Rândul 1 este tratat ca antet și nu a fost verificat: " + code + ".";
}

std::string codes_count(std::size_t n) {
    if (n == 1) {
        return "1 cod";
    }
    // Romanian puts "de" between larger counts and the noun: "19 coduri" but "20 de coduri".
    return romanian_count(n) + (count_takes_de(n) ? " de coduri" : " coduri");
}

std::string bulk_closing_text(const RunSummary& summary) {
    const std::size_t n = summary.unanswered();
    if (n == 0) {
        return "Bulk check finalizat cu succes!";
    }
    return "Bulk check finalizat, dar " + codes_count(n) +
           (n == 1 ? " nu a primit" : " nu au primit") + " răspuns de la ANAF.";
}

namespace {

std::string invalid_date_text(std::size_t n) {
    if (n == 1) {
        return "1 rând are data facturii invalidă.";
    }
    return romanian_count(n) + (count_takes_de(n) ? " de" : "") +
           " rânduri au data facturii invalidă.";
}

}  // namespace

// Zero counts are left out. Two OK rows and one not found give "2 OK, 1 negăsit."; a summary with
// nothing to tell gives an empty string.
std::string summary_text(const RunSummary& summary) {
    std::string text;
    for (const CountWords& words : COUNT_WORDS) {
        const std::size_t n = summary.*words.count;
        if (n == 0) {
            continue;
        }
        text += text.empty() ? "" : ", ";
        text += romanian_count(n) + " " + (n == 1 ? words.one : words.many);
    }
    if (!text.empty()) {
        text += ".";
    }
    // Invalid dates have no entry in COUNT_WORDS, so they get a sentence of their own after the
    // list.
    if (summary.invalid_date > 0) {
        text += (text.empty() ? "" : " ") + invalid_date_text(summary.invalid_date);
    }
    if (const std::string digits = check_digit_text(summary); !digits.empty()) {
        text += (text.empty() ? "" : " ") + digits;
    }
    return text;
}

}  // namespace anaf
