// SPDX-License-Identifier: MIT
// Ledger runs: each row of a purchase ledger asked at its invoice's date, against a fake
// service whose companies were VAT payers only from 2023 on.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/changes.h>
#include <anaf/checks.h>
#include <anaf/columns.h>
#include <anaf/errors.h>
#include <anaf/run_summary.h>
#include <anaf/status.h>
#include <anaf/workbook.h>

#include "fake_anaf_service.h"
#include "fake_check_options.h"
#include "report_keeper.h"
#include "scratch_dir.h"
#include "virtual_clock.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using fixtures::Row;
using test::FakeAnafService;
using test::ScratchDir;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

constexpr const char* VAT_FROM = "2023-01-01";

// A date `days` from today, as "DD.MM.YYYY".
std::string days_from_today(int days) {
    const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86'400;
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%Y", &tm);
    return text;
}

struct Ledger {
    FakeAnafService service;
    test::VirtualClock clock;
    ScratchDir home;

    Ledger() {
        // Before VAT_FROM, every company of the fake was no VAT payer.
        service.set_handler([this](const test::RecordedRequest& r) {
            nlohmann::json reply = service.default_reply(r.cuis, r.dates);
            for (auto& record : reply["found"]) {
                if (record["date_generale"]["data"].get<std::string>() < VAT_FROM) {
                    record["inregistrare_scop_Tva"]["scpTVA"] = false;
                }
            }
            return test::FakeReply{200, reply.dump(), {}};
        });
    }

    EngineOptions options(ReusePolicy reuse = ReusePolicy::never) {
        EngineOptions o = test::fake_check_options(service, clock);
        o.store.folder = home.path();
        o.store.reuse = reuse;
        return o;
    }

    // Every (number, date) item the service was asked, in order.
    std::vector<std::pair<std::int64_t, std::string>> asked() const {
        std::vector<std::pair<std::int64_t, std::string>> items;
        for (const auto& r : service.requests()) {
            for (std::size_t i = 0; i < r.cuis.size(); ++i) {
                items.emplace_back(r.cuis[i], r.dates.at(i));
            }
        }
        return items;
    }
};

// An .xlsx ledger: codes in A, a header in B1 and the date cells below it, each either a
// date serial under a date (s="1") or date-time (s="2") format, or an inline text.
struct DateCell {
    std::string value;
    int style = 0;  // 0: an inline text
};

void write_ledger(const fs::path& path, const std::string& date_header,
                  const std::vector<std::pair<CellValue, DateCell>>& rows) {
    std::string data =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>CIF</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>" +
        date_header + "</t></is></c></row>";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string n = std::to_string(i + 2);
        const auto& [code, date] = rows[i];
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" +
                text_form(code) + "</t></is></c>";
        if (date.style == 0) {
            data += "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t>" + date.value + "</t></is></c>";
        } else {
            data += "<c r=\"B" + n + "\" s=\"" + std::to_string(date.style) + "\"><v>" +
                    date.value + "</v></c>";
        }
        data += "</row>";
    }
    fixtures::XlsxParts parts;
    parts.sheets = {fixtures::sheet_xml(data)};
    parts.styles =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/>"
        "</cellXfs></styleSheet>";
    fixtures::write_zip(path, fixtures::xlsx_entries(parts));
}

std::vector<std::string> column_texts(const ResultTable& table, std::string_view column) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        out.push_back(text_form(table.cell(r, ColumnName(column))));
    }
    return out;
}

TEST(LedgerCheck, EachRowIsAskedAtItsOwnDateAndEachPairOnce) {
    ScratchDir dir;
    const std::string tomorrow = days_from_today(1);
    write_ledger(dir / "jurnal.xlsx", "Dată facturii",
                 {
                     {"RO 11", {"45292", 1}},          // 2024-01-01, an Excel date
                     {"11", {"45292.75", 2}},          // the same day with a time
                     {"22", {"15.03.2023"}},           // text, day first
                     {"RO22", {" 2023-03-15 "}},       // the same pair as ISO text
                     {"11", {"01/06/2021"}},           // 11 again, before VAT_FROM
                     {"44", {"20-07-2022"}},           //
                     {"33", {"31.02.2024"}},           // no such day
                     {"33", {"1989-12-31"}},           // before 1990
                     {"33", {tomorrow}},               // in the future
                     {"33", {"mâine"}},                // no date at all
                     {"abc", {"2024-05-05"}},          // no code
                     {"11", {"2024-01-01T08:00:00"}},  // the first pair once more
                 });
    Ledger ledger;
    const ResultTable result =
        ledger_check(dir / "jurnal.xlsx", "data FACTURII", std::nullopt, {}, ledger.options());

    EXPECT_EQ(column_texts(result, columns::STATUS),
              (std::vector<std::string>{"OK", "OK", "OK", "OK", "OK", "OK", "DATA_INVALIDA",
                                        "DATA_INVALIDA", "DATA_INVALIDA", "DATA_INVALIDA",
                                        "CIF_INVALID", "OK"}));
    EXPECT_EQ(column_texts(result, columns::DATA_CAUTARE),
              (std::vector<std::string>{"2024-01-01", "2024-01-01", "2023-03-15", "2023-03-15",
                                        "2021-06-01", "2022-07-20", "31.02.2024", "1989-12-31",
                                        tomorrow, "mâine", "2024-05-05", "2024-01-01"}));
    // The answer of each row is the one for its date.
    EXPECT_EQ(column_texts(result, columns::PLATITOR_TVA_SCPTVA),
              (std::vector<std::string>{"True", "True", "True", "True", "False", "False", "", "",
                                        "", "", "", "True"}));
    EXPECT_EQ(result.columns().at(3).str(), columns::DATA_CAUTARE);

    // Four distinct pairs, each asked once; 11 at two dates is asked twice, in two requests.
    const auto asked = ledger.asked();
    EXPECT_EQ(std::multiset(asked.begin(), asked.end()),
              (std::multiset<std::pair<std::int64_t, std::string>>{
                  {11, "2021-06-01"}, {44, "2022-07-20"}, {22, "2023-03-15"}, {11, "2024-01-01"}}));
    EXPECT_EQ(ledger.service.request_count(), 2u);

    // (The fake's numbers fail the check digit; that sentence follows.)
    EXPECT_TRUE(summary_text(summarize_results(result))
                    .starts_with("7 OK, 1 invalid. 4 rânduri au data facturii invalidă. "));
}

// 250 numbers at two dates (a CSV ledger): 500 pairs fill five requests of 100, no request
// holds a number twice, and every item carries its own date.
TEST(LedgerCheck, PairsFillRequestsOfOneHundred) {
    ScratchDir dir;
    std::string csv = "CIF;Data\n";
    for (int n = 1; n <= 250; ++n) {
        csv += std::to_string(n) + ";10.01.2024\n" + std::to_string(n) + ";2023-06-30\n";
    }
    write_text(dir / "jurnal.csv", csv);
    Ledger ledger;
    const ResultTable result =
        ledger_check(dir / "jurnal.csv", "B", std::nullopt, {}, ledger.options());
    ASSERT_EQ(result.row_count(), 500u);
    EXPECT_EQ(text_form(result.cell(1, ColumnName(columns::DATA_CAUTARE))), "2023-06-30");
    EXPECT_EQ(text_form(result.cell(1, ColumnName(columns::CIF_CURAT))), "1");
    EXPECT_EQ(ledger.service.request_count(), 5u);
    for (const auto& r : ledger.service.requests()) {
        EXPECT_EQ(std::set(r.cuis.begin(), r.cuis.end()).size(), r.cuis.size());
    }
    EXPECT_EQ(ledger.asked().size(), 500u);
}

TEST(LedgerCheck, RefusesADateColumnItCannotUseBeforeAskingAnything) {
    ScratchDir dir;
    write_ledger(dir / "jurnal.xlsx", "Data facturii", {{"11", {"2024-01-01"}}});
    write_text(dir / "fara_date.csv", "CIF;Data facturii;Suma\n11;ieri;100\n");
    struct Case {
        const char* file;
        const char* column;
        const char* message;
    };
    const Case cases[] = {
        {"jurnal.xlsx", "Data plății", "Coloana datei facturii «Data plății» nu există în fișier."},
        {"jurnal.xlsx", "AAAA", "Coloana datei facturii «AAAA» nu există în fișier."},
        {"jurnal.xlsx", "D", "Coloana «D» nu conține nicio dată de factură."},
        {"fara_date.csv", "data facturii",
         "Coloana «data facturii» nu conține nicio dată de factură."},
        {"fara_date.csv", "C", "Coloana «C» nu conține nicio dată de factură."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        Ledger ledger;
        try {
            ledger_check(dir / c.file, c.column, std::nullopt, {}, ledger.options());
            ADD_FAILURE() << "no refusal";
        } catch (const DateColumnError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(ledger.service.request_count(), 0u);
    }
}

TEST(LedgerCheck, FindsTheDateColumnTheWindowOffers) {
    ScratchDir dir;
    write_ledger(dir / "jurnal.xlsx", " Dată factură ", {{"11", {"45292", 1}}});
    write_ledger(dir / "fara.xlsx", "Data facturii", {{"11", {"nu știu"}}});
    write_text(dir / "jurnal.csv", "CIF,Suma,DATA\n11,5,2024-01-01\n");
    EXPECT_EQ(find_date_column(dir / "jurnal.xlsx"), "Dată factură");
    EXPECT_EQ(find_date_column(dir / "fara.xlsx"), std::nullopt);
    EXPECT_EQ(find_date_column(dir / "jurnal.csv"), "DATA");
    EXPECT_EQ(find_date_column(dir / "lipsa.xlsx"), std::nullopt);
}

// A second run takes the pairs answered today and asks only the new ones; what a ledger run
// asked never becomes the answer a later run's changes are measured from.
TEST(LedgerCheck, ReusesPairsAndIsNoBaselineForChanges) {
    ScratchDir dir;
    Ledger ledger;
    write_ledger(dir / "a.xlsx", "Data", {{"11", {"2021-06-01"}}, {"22", {"2024-01-01"}}});
    const ResultTable first =
        ledger_check(dir / "a.xlsx", "Data", std::nullopt, {}, ledger.options());
    ASSERT_EQ(ledger.service.request_count(), 1u);

    write_ledger(dir / "b.xlsx", "Data",
                 {{"11", {"2021-06-01"}}, {"22", {"2024-01-01"}}, {"11", {"2024-01-01"}}});
    ReportKeeper kept;
    EngineOptions again = ledger.options(ReusePolicy::always);
    again.observer = &kept;
    const ResultTable second = ledger_check(dir / "b.xlsx", "Data", std::nullopt, {}, again);
    EXPECT_EQ(kept.report.reused, 2u);
    EXPECT_EQ(ledger.asked().back(), (std::pair<std::int64_t, std::string>{11, "2024-01-01"}));
    EXPECT_EQ(ledger.service.request_count(), 2u);
    EXPECT_EQ(column_texts(second, columns::PLATITOR_TVA_SCPTVA),
              (std::vector<std::string>{"False", "True", "True"}));

    // A bulk run of today: 11 was asked only by ledger runs, so it has nothing to compare.
    fixtures::write_code_workbook(dir / "azi.xlsx", {"11"});
    ReportKeeper bulk;
    EngineOptions today = ledger.options();
    today.observer = &bulk;
    today.list_changes = true;
    bulk_check(dir / "azi.xlsx", std::nullopt, {}, today);
    ASSERT_TRUE(bulk.report.changes);
    EXPECT_EQ(bulk.report.changes->codes_compared, 0u);
    EXPECT_TRUE(bulk.report.changes->changes.empty());
}

}  // namespace
}  // namespace anaf
