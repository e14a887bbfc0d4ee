// SPDX-License-Identifier: MIT
// Two bulk runs against the fake service, with companies changed between them: the report
// lists exactly what was changed.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/changes.h>
#include <anaf/checks.h>

#include "fake_anaf_service.h"
#include "fake_check_options.h"
#include "scratch_dir.h"
#include "store/answer_store.h"
#include "store/data_folder.h"
#include "store/sqlite_db.h"
#include "store_test_support.h"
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

    // The wall clock of the runs: each run happens at the moment set here.
    std::int64_t wall_ms = 0;

    ResultTable run(const std::string& date, const fs::path& output, ChangeList* changes = nullptr,
                    ReusePolicy reuse = ReusePolicy::never) {
        EngineOptions o = test::fake_check_options(service, clock);
        o.date = date;
        o.store.folder = dir / "home";
        o.store.reuse = reuse;
        o.store.wall_clock_ms = [this] { return wall_ms; };
        // Hands the run's list of changes to `changes`, when asked for.
        struct Keeper final : RunObserver {
            ChangeList* changes;
            explicit Keeper(ChangeList* c) : changes(c) {}
            void on_finished(const RunReport& report) override {
                if (changes != nullptr) {
                    *changes = report.changes.value();
                }
            }
        } keeper(changes);
        o.list_changes = changes != nullptr;
        o.observer = &keeper;
        return bulk_check(input, output, {}, o);
    }

    // A run for that day's own date at that local time, as a scheduled job makes it.
    ResultTable run_on(const std::string& day, int hour, int minute, ChangeList* changes,
                       ReusePolicy reuse = ReusePolicy::always) {
        wall_ms = local_ms(day, hour, minute);
        return run("", {}, changes, reuse);
    }

    static std::int64_t local_ms(const std::string& day, int hour, int minute) {
        std::tm tm{};
        tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
        tm.tm_mon = std::stoi(day.substr(5, 2)) - 1;
        tm.tm_mday = std::stoi(day.substr(8, 2));
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_isdst = -1;
        return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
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
    runs.run_on("2026-11-18", 7, 0, &first, ReusePolicy::never);
    EXPECT_TRUE(first.changes.empty());
    EXPECT_EQ(first.codes_compared, 0u);  // nothing checked here before

    runs.change_companies();
    std::vector<Row> expected = CHANGES_MADE;
    expected.insert(expected.begin() + 6,
                    {1000150, "RO e-Factura: data înscrierii", "", "2026-12-01"});
    // Another run the same morning asks again and fixes nothing: the report compares with
    // last month's report all the same.
    runs.run_on("2026-12-18", 6, 30, nullptr, ReusePolicy::never);
    ChangeList second;
    runs.run_on("2026-12-18", 7, 0, &second, ReusePolicy::never);
    EXPECT_EQ(rows_of(second), expected);
    EXPECT_EQ(second.codes_compared, 250u);
    EXPECT_TRUE(second.unanswered.empty());
    for (const Change& c : second.changes) {
        EXPECT_EQ(c.checked_before, "2026-11-18");
        EXPECT_EQ(c.checked_now, "2026-12-18");
    }

    // A report the same day again, from the answers already stored: it compares with the
    // baseline of the report before it, which saw the same answers.
    const std::size_t asked = runs.service.request_count();
    ChangeList resumed;
    runs.run_on("2026-12-18", 7, 30, &resumed);
    EXPECT_EQ(runs.service.request_count(), asked);  // every answer came from the store
    EXPECT_TRUE(rows_of(resumed).empty());
    EXPECT_EQ(resumed.codes_compared, 250u);
}

// A store's table, row by row in `order`, as text (`columns` quoted and joined in SQL).
struct StoreTable {
    std::string name, columns, order;

    std::string text(const fs::path& file) const {
        Database db(file);
        Statement s(db.handle(), "SELECT " + columns + " FROM " + name + " ORDER BY " + order);
        std::string out;
        while (s.step()) {
            out.append(s.text(0)).push_back('\n');
        }
        return out;
    }
};

const std::vector<StoreTable> KEPT_TABLES = {
    {"records", "quote(id) || quote(hash) || quote(cut_at) || quote(json)", "id"},
    {"answers",
     "quote(id) || quote(number) || quote(query_date) || quote(fetched_at) || quote(found) || "
     "quote(record_id) || quote(echoed) || quote(run_id)",
     "id"},
    {"runs",
     "quote(id) || quote(input_path) || quote(input_hash) || quote(query_date) || "
     "quote(started_at) || quote(finished_at) || quote(status_counts) || quote(reused) || "
     "quote(first_answer) || quote(last_answer)",
     "id"},
    {"run_reused", "quote(run_id) || quote(answer_id)", "run_id, answer_id"},
};

// A store written before the watched facts were kept beside the records (its baselines fixed
// by last month's report): the same report as a store that kept them, nothing lost, and the
// facts it had to read kept from then on.
TEST(ChangesEndToEnd, AStoreFromBeforeFactsWereKeptGivesTheSameReport) {
    Runs runs;
    ChangeList first;
    runs.run_on("2026-11-18", 7, 0, &first, ReusePolicy::never);
    runs.change_companies();
    const fs::path home = runs.dir / "home";
    const fs::path file = home / STORE_FILE_NAME;
    const fs::path older_home = runs.dir / "older-home";
    fs::copy(home, older_home, fs::copy_options::recursive);
    {
        Database db(older_home / STORE_FILE_NAME);
        db.exec("DROP TABLE record_facts");
        db.exec("PRAGMA user_version = 2");
    }
    std::vector<std::string> before_upgrade;
    for (const StoreTable& table : KEPT_TABLES) {
        before_upgrade.push_back(table.text(older_home / STORE_FILE_NAME));
    }

    ChangeList kept;
    runs.run_on("2026-12-18", 7, 0, &kept, ReusePolicy::never);
    const fs::path kept_home = runs.dir / "kept-home";
    fs::rename(home, kept_home);
    fs::rename(older_home, home);
    ChangeList upgraded;
    runs.run_on("2026-12-18", 7, 0, &upgraded, ReusePolicy::never);

    EXPECT_EQ(rows_of(kept).size(), CHANGES_MADE.size() + 1);
    EXPECT_EQ(rows_of(upgraded), rows_of(kept));
    EXPECT_EQ(upgraded.codes_compared, kept.codes_compared);
    EXPECT_EQ(upgraded.unanswered.size(), kept.unanswered.size());
    EXPECT_EQ(test::query_int(file, "PRAGMA user_version"), STORE_SCHEMA_VERSION);
    // Nothing of the older store is lost: its rows lead each table as they were; the report
    // fixed the same baselines in both.
    for (std::size_t i = 0; i < KEPT_TABLES.size(); ++i) {
        EXPECT_TRUE(KEPT_TABLES[i].text(file).starts_with(before_upgrade[i]))
            << KEPT_TABLES[i].name;
    }
    const StoreTable baselines{"baselines", "quote(number) || quote(answer_id)", "number"};
    EXPECT_EQ(baselines.text(file), baselines.text(kept_home / STORE_FILE_NAME));
    EXPECT_EQ(test::query_int(file, "SELECT count(*) FROM baselines"), 250);
    // Last month's records the report compared got their facts (the seven codes whose record
    // changed); the unchanged ones were passed over by their record id and still wait.
    const std::string facts_of_last_month =
        "SELECT count(*) FROM answers a JOIN record_facts f ON f.record_id = a.record_id "
        "WHERE a.query_date = '2026-11-18'";
    EXPECT_EQ(test::query_int(file, facts_of_last_month), 7);
    EXPECT_EQ(test::query_int(kept_home / STORE_FILE_NAME, facts_of_last_month), 250);
}

// A report that could not ask some codes keeps their baseline, so the change a retry found in
// between is reported the next time; and answers to a query for another date are never the
// earlier side.
TEST(ChangesEndToEnd, BaselinesMoveOnlyWithReportsForToday) {
    Runs runs;
    // A look at a past date (an invoice's) for every code: no baseline.
    runs.wall_ms = Runs::local_ms("2026-12-01", 9, 0);
    runs.run("2024-01-31", {}, nullptr);
    runs.service.set_record_edit(1000007, [](json& r) { r["date_generale"]["cod_CAEN"] = "4711"; });
    ChangeList day1;
    runs.run_on("2026-12-02", 7, 0, &day1);
    EXPECT_EQ(day1.codes_compared, 0u);
    EXPECT_TRUE(day1.changes.empty());

    // Day 2: ANAF does not answer the first batch; the company turns inactive meanwhile, and
    // the 07:30 retry gets it.
    runs.service.set_handler([&](const test::RecordedRequest& r) {
        test::FakeReply reply;
        if (r.cuis.front() == 1000001) {
            reply.status = 503;
        } else {
            reply.body = runs.service.default_reply(r.cuis, r.date).dump();
        }
        return reply;
    });
    ChangeList day2;
    runs.run_on("2026-12-03", 7, 0, &day2);
    EXPECT_TRUE(day2.changes.empty());
    EXPECT_EQ(day2.codes_compared, 150u);
    ASSERT_EQ(day2.unanswered.size(), 100u);
    EXPECT_EQ(day2.unanswered[6].cif, 1000007);
    EXPECT_EQ(day2.unanswered[6].what, "Fără răspuns acum");
    EXPECT_EQ(day2.unanswered[6].name, "EXEMPLU 1000007 S.R.L.");
    EXPECT_EQ(day2.unanswered[6].checked_before, "2026-12-02");
    EXPECT_EQ(change_summary(day2),
              "Nicio modificare față de verificarea anterioară. 100 de coduri nu au putut fi "
              "comparate (fără răspuns de la ANAF).");

    runs.service.set_handler({});
    runs.service.set_record_edit(1000007, [](json& r) {
        r["date_generale"]["cod_CAEN"] = "4711";
        r["stare_inactiv"]["statusInactivi"] = true;
    });
    runs.run_on("2026-12-03", 7, 30, nullptr);

    ChangeList day3;
    runs.run_on("2026-12-04", 7, 0, &day3);
    EXPECT_EQ(rows_of(day3), (std::vector<Row>{{1000007, "Inactiv", "NU", "DA"}}));
    EXPECT_EQ(day3.changes.at(0).checked_before, "2026-12-02");
    EXPECT_EQ(day3.changes.at(0).checked_now, "2026-12-04");
    EXPECT_TRUE(day3.unanswered.empty());

    // That report fixed the new answer: the next one has nothing to say.
    ChangeList day4;
    runs.run_on("2026-12-05", 7, 0, &day4);
    EXPECT_TRUE(day4.changes.empty());
    EXPECT_EQ(day4.codes_compared, 250u);
}

}  // namespace
}  // namespace anaf
