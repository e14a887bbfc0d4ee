// SPDX-License-Identifier: MIT
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/run_summary.h>
#include <anaf_front/texts.h>

namespace anaf {
namespace {

// Checks how a table of results becomes counts and Romanian sentences. Small tables built by the
// two row helpers go through summarize_results, and the RunSummary it returns is compared field by
// field or passed to the text functions. Tests that are only about wording fill a RunSummary by
// hand, so they depend on no table. The wording rests on two things: the number with its thousands
// separators, and the noun form that number calls for.
ResultRow make_row(std::vector<std::pair<std::string, CellValue>> cells) {
    ResultRow row;
    for (auto& [name, value] : cells) {
        row.set(ColumnName(name), std::move(value));
    }
    return row;
}

// Builds a row with the column names of a finished run. Rows that carry CIF instead, as the
// service gives them, are built with make_row directly.
ResultRow output_row(CellValue original, CellValue number, std::string status) {
    return make_row({{"CIF_Original", std::move(original)},
                     {"CIF_Curat", std::move(number)},
                     {"Status", std::move(status)}});
}

// Statuses are counted per row, but a bad check digit is listed once per number, in order of first
// appearance. 20240115 occurs twice, so it adds two to ok and one failure. For 1090 the weights 7,
// 5, 3, 2 give 34, and 340 modulo 11 is 10, which counts as 0: 10900 passes and 10901 fails.
TEST(RunSummary, CountsEveryStatusAndEachBadCheckDigitOnce) {
    const ResultTable table = ResultTable::from_rows({
        output_row("RO 2816464", 2816464, "OK"),
        output_row(20240115, 20240115, "OK"),  // a date cell read as a number
        output_row("14399840", 14399840, "NOT_FOUND"),
        output_row("abc", CellValue(), "CIF_INVALID"),
        output_row("20240115", 20240115, "OK"),  // the same number again
        output_row("10901", 10901, "FARA_RASPUNS_DUPA_RETRY"),
        output_row("10900", 10900, "EROARE_FINALA: HTTPError: Server error 503"),
        output_row("123456789", 123456789, "NECUNOSCUT"),
    });
    const RunSummary s = summarize_results(table);
    EXPECT_EQ(s.ok, 3u);
    EXPECT_EQ(s.not_found, 1u);
    EXPECT_EQ(s.invalid, 1u);
    EXPECT_EQ(s.no_answer, 1u);
    EXPECT_EQ(s.failed, 1u);
    EXPECT_EQ(s.unknown, 1u);
    ASSERT_EQ(s.check_digit_failures.size(), 2u);
    EXPECT_EQ(s.check_digit_failures[0].number, 20240115);
    // The first row with this number held a numeric cell, yet the original is reported as text.
    EXPECT_EQ(s.check_digit_failures[0].original, "20240115");
    EXPECT_EQ(s.check_digit_failures[1].original, "10901");
    EXPECT_EQ(summary_text(s),
              "3 OK, 1 negăsit, 1 invalid, 1 fără răspuns, 1 cu eroare, 1 necunoscut. "
              "2 coduri au cifra de control greșită: verificați-le.");
}

// CIF stands in for both missing columns: it is the number to check and the original to show. Text
// is checked like a number, so "2816463" is reported while 2816464 passes.
TEST(RunSummary, ReadsPartialTablesOfServiceRows) {
    // A run that failed midway leaves rows of CIF (a number, or the record's text) and Status.
    const ResultTable partial = ResultTable::from_rows({
        make_row({{"CIF", "2816463"}, {"Status", "OK"}, {"Denumire", "X SRL"}}),
        make_row({{"CIF", 2816464}, {"Status", "NOT_FOUND"}}),
    });
    const RunSummary s = summarize_results(partial);
    EXPECT_EQ(summary_text(s),
              "1 OK, 1 negăsit. 1 cod are cifra de control greșită: verificați-l.");
    ASSERT_EQ(s.check_digit_failures.size(), 1u);
    EXPECT_EQ(s.check_digit_failures[0].original, "2816463");

    EXPECT_EQ(summary_text(summarize_results(ResultTable())), "");
    // Without a Status column nothing is summarized, neither the row holding 4 nor the row with no
    // cells at all.
    const ResultTable no_status = ResultTable::from_rows({make_row({{"CIF", 4}}), make_row({})});
    EXPECT_EQ(summary_text(summarize_results(no_status)), "");
}

TEST(RunSummary, WordsOnlyTheCountsThatAreNotZero) {
    RunSummary s;
    s.ok = 9512;
    s.not_found = 418;
    s.invalid = 60;
    s.no_answer = 10;
    EXPECT_EQ(summary_text(s), "9.512 OK, 418 negăsite, 60 invalide, 10 fără răspuns.");
    RunSummary failures;
    // Only this count is set, so no "0 OK" may lead the sentence. "cu eroare" stays the same for
    // one or many, unlike negăsit and negăsite.
    failures.failed = 1'234'567;
    EXPECT_EQ(summary_text(failures), "1.234.567 cu eroare.");
}

// From 20 on, "de" stands before the noun unless the last two digits are 01 to 19. So 19 and 101
// go without it, while 20 and 1000 take it. One code also changes the verb and the closing
// pronoun.
TEST(RunSummary, CheckDigitSentenceFollowsRomanianNumerals) {
    const std::pair<std::size_t, std::string> cases[] = {
        {0, ""},
        {1, "1 cod are cifra de control greșită: verificați-l."},
        {3, "3 coduri au cifra de control greșită: verificați-le."},
        {19, "19 coduri au cifra de control greșită: verificați-le."},
        {20, "20 de coduri au cifra de control greșită: verificați-le."},
        {101, "101 coduri au cifra de control greșită: verificați-le."},
        {1000, "1.000 de coduri au cifra de control greșită: verificați-le."},
    };
    for (const auto& [n, text] : cases) {
        RunSummary s;
        // The entries stay default-constructed because the sentence depends only on how many there
        // are.
        s.check_digit_failures.resize(n);
        EXPECT_EQ(check_digit_text(s), text) << n;
        // With every status count at zero, the summary is this sentence alone, with no stray
        // period or space before it.
        EXPECT_EQ(summary_text(s), text) << n;
    }
}

// Every row ANAF did not answer (no answer after the retries, a failed request, a guard
// value) counts against "cu succes"; invalid and unknown codes are answers of their own.
TEST(RunSummary, ClosingSentenceCountsTheCodesWithoutAnswer) {
    struct Case {
        std::size_t no_answer, failed, unknown;
        std::string text;
    };
    // The three counts are added before the wording is chosen: 10 and 10 give "20 de coduri", and
    // 0, 1, 1 give the plural for 2.
    const Case cases[] = {
        {0, 0, 0, "Bulk check finalizat cu succes!"},
        {1, 0, 0, "Bulk check finalizat, dar 1 cod nu a primit răspuns de la ANAF."},
        {0, 1, 1, "Bulk check finalizat, dar 2 coduri nu au primit răspuns de la ANAF."},
        {10, 10, 0, "Bulk check finalizat, dar 20 de coduri nu au primit răspuns de la ANAF."},
        {1001, 0, 0, "Bulk check finalizat, dar 1.001 coduri nu au primit răspuns de la ANAF."},
    };
    for (const Case& c : cases) {
        RunSummary s;
        // These counts are not zero in any case, which shows that they leave the sentence
        // unchanged.
        s.ok = 5;
        s.invalid = 2;
        s.not_found = 1;
        s.no_answer = c.no_answer;
        s.failed = c.failed;
        s.unknown = c.unknown;
        EXPECT_EQ(bulk_closing_text(s), c.text);
    }
    // A number the service never answered still has its check digit tested, and the failure
    // records that no answer came.
    const ResultTable unanswered = ResultTable::from_rows({
        output_row("10901", 10901, "FARA_RASPUNS_DUPA_RETRY"),
        output_row("RO 2816464", 2816464, "OK"),
    });
    const RunSummary s = summarize_results(unanswered);
    ASSERT_EQ(s.check_digit_failures.size(), 1u);
    EXPECT_FALSE(s.check_digit_failures[0].answered);
}

// 999 and 1000 lie on either side of the first separator. In 1.048.576 the middle group must keep
// its leading zero.
TEST(RunSummary, ThousandsSeparators) {
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1.000"}, {100000, "100.000"}, {1048576, "1.048.576"}};
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(romanian_count(n), text);
    }
}

}  // namespace
}  // namespace anaf
