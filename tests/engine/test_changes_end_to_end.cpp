// SPDX-License-Identifier: MIT
// Two bulk runs against the fake service, with companies changed between them: the report
// lists exactly what was changed.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/changes.h>
#include <anaf/checks.h>

#include "fake_anaf_service.h"
#include "scratch_dir.h"
#include "virtual_clock.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Row {
    std::int64_t cif;
    std::string what, before, after;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.cif << " " << r.what << ": '" << r.before << "' -> '" << r.after << "'";
}

std::vector<Row> rows_of(const ChangeList& list) {
    std::vector<Row> rows;
    for (const Change& c : list.changes) {
        rows.push_back({c.cif, c.what, c.before, c.after});
    }
    return rows;
}

struct Runs {
    test::ScratchDir dir;
    test::FakeAnafService service;
    test::VirtualClock clock;
    fs::path input = dir / "furnizori.xlsx";

    // 250 codes, three batches; 1000250 is listed twice.
    Runs() {
        std::vector<CellValue> codes;
        for (std::int64_t cui = 1000001; cui <= 1000250; ++cui) {
            codes.emplace_back("RO" + std::to_string(cui));
        }
        codes.emplace_back(std::int64_t{1000250});
        fixtures::write_code_workbook(input, codes);
    }

    ResultTable run(const std::string& date, const fs::path& output, ChangeList* changes = nullptr,
                    ReusePolicy reuse = ReusePolicy::never) {
        EngineOptions o;
        o.api_url = service.url();
        o.hooks = clock.hooks();
        o.timeouts = {5.0, 5.0};
        o.date = date;
        o.store.folder = dir / "home";
        o.store.reuse = reuse;
        o.changes = changes;
        return bulk_check(input, output, {}, o);
    }

    // The month between the runs: six companies change, one in a field nobody watches.
    void change_companies() {
        service.set_record_edit(1000007, [](json& r) {
            r["stare_inactiv"]["statusInactivi"] = true;
            r["stare_inactiv"]["dataInactivare"] = "2026-12-02";
        });
        service.set_record_edit(1000120, [](json& r) {
            r["inregistrare_scop_Tva"]["scpTVA"] = false;
            r["inregistrare_scop_Tva"]["perioade_TVA"][1]["data_sfarsit_ScpTVA"] = "2026-11-30";
        });
        service.set_record_edit(1000121, [](json& r) {
            r["date_generale"]["stare_inregistrare"] = "RADIERE din data 05.12.2026";
            r["date_generale"]["denumire"] = "EXEMPLU 1000121 S.R.L. - RADIATA";
        });
        service.set_record_edit(1000200, [](json& r) {
            r["inregistrare_RTVAI"]["statusTvaIncasare"] = true;
            r["inregistrare_RTVAI"]["dataInceputTvaInc"] = "2026-12-01";
        });
        // Only the raw records in the store hold the register date; no result column does.
        service.set_record_edit(1000150, [](json& r) {
            r["date_generale"]["data_inreg_Reg_RO_e_Factura"] = "2026-12-01";
        });
        service.set_record_edit(1000249,
                                [](json& r) { r["date_generale"]["telefon"] = "0744000000"; });
        service.set_not_found({1000250});
    }
};

const std::vector<Row> CHANGES_MADE = {
    {1000007, "Inactiv", "NU", "DA"},
    {1000007, "Data inactivării", "", "2026-12-02"},
    {1000120, "Plătitor de TVA", "DA", "NU"},
    {1000120, "TVA: data încetării", "", "2026-11-30"},
    {1000121, "Stare înregistrare", "INREGISTRAT din data 14.03.2012",
     "RADIERE din data 05.12.2026"},
    {1000121, "Denumire", "EXEMPLU 1000121 S.R.L.", "EXEMPLU 1000121 S.R.L. - RADIATA"},
    {1000200, "TVA la încasare", "NU", "DA"},
    {1000200, "TVA la încasare: data începerii", "", "2026-12-01"},
    {1000250, "Găsit la ANAF", "DA", "NU"},
};

TEST(ChangesEndToEnd, TwoResultWorkbooksGiveTheChangesMade) {
    Runs runs;
    runs.run("2026-11-18", runs.dir / "noiembrie.xlsx");
    runs.change_companies();
    runs.run("2026-12-18", runs.dir / "decembrie.xlsx");

    const ChangeList list =
        compare_workbooks(runs.dir / "noiembrie.xlsx", runs.dir / "decembrie.xlsx");
    EXPECT_EQ(rows_of(list), CHANGES_MADE);
    EXPECT_EQ(list.codes_compared, 250u);
    for (const Change& c : list.changes) {
        EXPECT_EQ(c.checked_before, "2026-11-18");
        EXPECT_EQ(c.checked_now, "2026-12-18");
    }
}

// The store as the earlier side: each code against its answer of the run before, also in a
// run that takes today's answers back instead of asking again.
TEST(ChangesEndToEnd, TheStoreGivesTheChangesMadeAlsoWhenTodaysAnswersAreReused) {
    Runs runs;
    ChangeList first;
    runs.run("2026-11-18", {}, &first);
    EXPECT_TRUE(first.changes.empty());
    EXPECT_EQ(first.codes_compared, 0u);  // nothing checked here before

    runs.change_companies();
    const std::string today = today_date();
    std::vector<Row> expected = CHANGES_MADE;
    expected.insert(expected.begin() + 6,
                    {1000150, "RO e-Factura: data înscrierii", "", "2026-12-01"});
    ChangeList second;
    runs.run(today, {}, &second);
    EXPECT_EQ(rows_of(second), expected);
    EXPECT_EQ(second.codes_compared, 250u);
    for (const Change& c : second.changes) {
        EXPECT_EQ(c.checked_before, "2026-11-18");
        EXPECT_EQ(c.checked_now, today);
    }

    const std::size_t asked = runs.service.request_count();
    ChangeList resumed;
    runs.run(today, {}, &resumed, ReusePolicy::always);
    EXPECT_EQ(runs.service.request_count(), asked);  // every answer came from the store
    EXPECT_EQ(rows_of(resumed), expected);
}

}  // namespace
}  // namespace anaf
