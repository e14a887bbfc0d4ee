// SPDX-License-Identifier: MIT
// The checks with the answer store: what they record, what a bulk run takes back from today's
// answers, and that the store is never a reason for a check to fail.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/checks.h>
#include <anaf/workbook.h>

#include "child_process.h"
#include "fake_anaf_service.h"
#include "fake_check_options.h"
#include "scratch_dir.h"
#include "store/answer_store.h"
#include "store/data_folder.h"
#include "store_test_support.h"
#include "virtual_clock.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using fixtures::number_range;
using fixtures::numbered_codes;
using test::FakeAnafService;
using test::FakeReply;
using test::ScratchDir;

// Every number the service was asked, from request `from` on, once each in asking order.
std::vector<std::int64_t> asked(const FakeAnafService& service, std::size_t from = 0) {
    std::vector<std::int64_t> out;
    std::set<std::int64_t> seen;
    const auto requests = service.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        for (const std::int64_t n : requests[i].cuis) {
            // insert() tells whether the number is new, so one that was asked again, as in a
            // retry, counts only where it first appeared.
            if (seen.insert(n).second) {
                out.push_back(n);
            }
        }
    }
    return out;
}

// Runs against one fake service, with the store in one folder.
struct Checks {
    ScratchDir home;
    FakeAnafService service;
    test::VirtualClock clock;
    // Keeps the run's report, and answers the reuse question as `answer_reuse` says.
    struct Observer final : RunObserver {
        RunReport report;
        std::function<bool(const ReuseOffer&)> answer_reuse;
        bool ask_reuse(const ReuseOffer& offer) override {
            // With no function set the answer is no; calling an empty std::function would throw.
            return answer_reuse && answer_reuse(offer);
        }
        void on_finished(const RunReport& finished) override { report = finished; }
    } observer;
    // A reference into the observer, so it has to be declared after it. Each run that has the
    // observer overwrites the report; a test that needs an earlier run's values copies them first.
    RunReport& report = observer.report;

    // The options point at this object's observer and use its service and clock, so they must not
    // outlive it. Reuse is off unless asked for, so a first run asks the service for everything.
    EngineOptions options(ReusePolicy reuse = ReusePolicy::never) {
        EngineOptions o = test::fake_check_options(service, clock);
        o.store.folder = home.path();
        o.store.reuse = reuse;
        o.observer = &observer;
        return o;
    }
    // The same check without any store: what an uninterrupted run writes.
    ResultTable uninterrupted(const fs::path& input) {
        EngineOptions o = options();
        // Without the store nothing is taken back or recorded, and without the observer the report
        // of the run under test stays in place for the expectations that follow. The service is
        // still asked, so a test must look at its requests before calling this.
        o.store.enabled = false;
        o.observer = nullptr;
        return bulk_check(input, std::nullopt, {}, o);
    }
    fs::path file() const { return home / STORE_FILE_NAME; }
};

TEST(BulkResume, TakesTodaysAnswersOnlyWhenThePolicySays) {
    // The second workbook: an invalid code and two numbers out of order, then 1 to 250.
    std::vector<CellValue> second = numbered_codes(1, 250);
    // The sheet has 253 rows but 250 different numbers: 120 and 200 come up again in their usual
    // places, and "abc" has no number to ask.
    second.insert(second.begin(), {"abc", CellValue(120), "RO 200"});
    // Both lists are in asking order, by first appearance in the sheet: 120 and 200 lead, the
    // others follow upwards. `rest` is what the first workbook (1 to 150) leaves open, 100
    // numbers; 120 is not among them as it was answered there.
    std::vector<std::int64_t> all = {120, 200}, rest = {200};
    for (std::int64_t n = 1; n <= 250; ++n) {
        if (n != 120 && n != 200) {
            all.push_back(n);
        }
        if (n > 150 && n != 200) {
            rest.push_back(n);
        }
    }
    struct Case {
        const char* name;
        ReusePolicy reuse;
        bool answer;  // the user's answer, for ReusePolicy::ask
        std::vector<std::int64_t> asked;
    };
    const std::vector<Case> cases = {
        {"never", ReusePolicy::never, false, all},
        {"ask, no", ReusePolicy::ask, false, all},
        {"ask, yes", ReusePolicy::ask, true, rest},
        {"always", ReusePolicy::always, false, rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Checks checks;
        // 3 is answered in the first run and 160 only in the second, so a "not found" is met both
        // as a reused answer and as a fresh one.
        checks.service.set_not_found({3, 160});
        fixtures::write_code_workbook(dir / "first.xlsx", numbered_codes(1, 150));
        fixtures::write_code_workbook(dir / "second.xlsx", second);
        bulk_check(dir / "first.xlsx", std::nullopt, {}, checks.options());
        // Requests from here on belong to the second run; asked() skips those of the first.
        const std::size_t before = checks.service.request_count();

        std::vector<ReuseOffer> offers;
        EngineOptions o = checks.options(c.reuse);
        checks.observer.answer_reuse = [&](const ReuseOffer& offer) {
            offers.push_back(offer);
            return c.answer;
        };
        std::vector<int> totals;
        const ResultTable result = bulk_check(
            dir / "second.xlsx", std::nullopt,
            [&](int, int total, std::optional<ResultTable>) { totals.push_back(total); }, o);

        EXPECT_EQ(asked(checks.service, before), c.asked);
        // The progress function is called once for each batch of up to 100 numbers: 250 make three
        // calls, the remaining 100 make one.
        EXPECT_EQ(totals.size(), c.asked.size() > 100 ? 3u : 1u);
        // All 250 asked means nothing was reused; otherwise the 150 numbers of the first workbook
        // were.
        EXPECT_EQ(checks.report.reused, c.asked.size() == 250 ? 0u : 150u);
        EXPECT_TRUE(checks.report.note.empty()) << checks.report.note;
        // This stands after the check on the numbers asked, because the comparison run sends
        // requests of its own.
        EXPECT_TRUE(test::same_table(result, checks.uninterrupted(dir / "second.xlsx")));
        if (c.reuse == ReusePolicy::ask) {
            ASSERT_EQ(offers.size(), 1u);
            EXPECT_EQ(offers[0].reusable, 150u);
            EXPECT_EQ(offers[0].total, 250u);
            // Only the form HH:MM is compared, not the time itself.
            EXPECT_TRUE(std::regex_match(offers[0].last_time, std::regex("[0-2][0-9]:[0-5][0-9]")))
                << offers[0].last_time;
        } else {
            // Under "never" and "always" the policy decides alone and the user is not asked.
            EXPECT_TRUE(offers.empty());
        }
    }
}

// A run that met a service in maintenance: only the numbers that got no answer are asked again.
TEST(BulkResume, FailedMiddleBatchesAreAskedAgainAlone) {
    ScratchDir dir;
    Checks checks;
    fixtures::write_code_workbook(dir / "in.xlsx", numbered_codes(1, 500));
    // The handler captures this by reference, so changing it later ends the maintenance without a
    // new handler.
    bool maintenance = true;
    checks.service.set_handler([&](const test::RecordedRequest& r) {
        // The first number of a request decides: the batches that begin at 101 and 201 fail, those
        // at 1, 301 and 401 are answered. That leaves 200 numbers without an answer and 300 with
        // one.
        const bool middle = !r.cuis.empty() && r.cuis.front() > 100 && r.cuis.front() <= 300;
        if (maintenance && middle) {
            return FakeReply{503, "", {}};
        }
        return FakeReply{200, checks.service.default_reply(r.cuis, r.date).dump(), {}};
    });
    const ResultTable failed = bulk_check(dir / "in.xlsx", std::nullopt, {}, checks.options());
    // Row 150 counts from zero, so it holds number 151, inside the first failed batch. rfind() at
    // position 0 tests only how the status begins.
    ASSERT_EQ(failed.cell(150, "Status").as_text().rfind("EROARE_FINALA", 0), 0u);
    // Copied now, since the second run replaces the report.
    const auto first_run = checks.report.run_id;

    maintenance = false;
    const std::size_t before = checks.service.request_count();
    const ResultTable again =
        bulk_check(dir / "in.xlsx", std::nullopt, {}, checks.options(ReusePolicy::always));
    // number_range takes a start and a count: 200 numbers from 101 are 101 to 300.
    EXPECT_EQ(asked(checks.service, before), number_range(101, 200));
    EXPECT_EQ(checks.report.reused, 300u);
    EXPECT_TRUE(test::same_table(again, checks.uninterrupted(dir / "in.xlsx")));

    AnswerStore store(checks.file());
    ASSERT_TRUE(first_run);
    // Read after the second run has finished: the first run keeps its own counts, failures
    // included.
    EXPECT_EQ(store.run(*first_run)->status_counts,
              (std::map<std::string, std::int64_t>{{"EROARE_FINALA", 200}, {"OK", 300}}));
    // The second run lists all 500 answers as its own, the 300 it took back as well as the 200 it
    // asked for.
    EXPECT_EQ(store.run_answers(*checks.report.run_id).size(), 500u);
}

// The record is kept as the service wrote it, blanks, number forms and escapes included.
TEST(SingleCheckStore, RecordsEachAnswerAndNeverReuses) {
    Checks checks;
    const std::string record =
        R"({ "date_generale" : {"cui":7 , "nota": "} ] , \" \\", "data":"x", "denumire":"ALFA \u0053RL",)"
        R"( "cod_CAEN":"6201",)"
        R"( "nrRegCom": "J40/1/2000", "stare_inregistrare": "INREGISTRAT", "extra": 1.50e0}, )"
        R"("inregistrare_scop_Tva":{"scpTVA":true,"perioade_TVA":[]}, "nou_camp": [1, {"a":null}] })";
    checks.service.push_reply(
        {200, R"({"cod":200, "found": [ )" + record + R"( ],"notFound":[]})", {}});
    checks.service.set_not_found({8});

    // Even under "always" a single check asks the service: 7 is asked twice, and with 8 that makes
    // the three requests counted below.
    const auto o = checks.options(ReusePolicy::always);
    const ResultTable first = single_check(CellValue("RO 7"), o);
    single_check(CellValue("RO 7"), o);
    single_check(CellValue(8), o);
    single_check(CellValue("RO"), o);  // no number: nothing asked, nothing recorded
    EXPECT_EQ(first.cell(0, "Denumire"), CellValue("ALFA SRL"));
    EXPECT_EQ(checks.service.request_count(), 3u);

    AnswerStore store(checks.file());
    // Answers are numbered from 1 in the order of the checks. The fourth check had no number to
    // ask, so there is no answer 4.
    const auto a1 = store.answer(1), a2 = store.answer(2), a3 = store.answer(3);
    ASSERT_TRUE(a1 && a2 && a3);
    EXPECT_FALSE(store.answer(4));
    // The blanks around the record inside the "found" list are not part of it; those within its
    // braces are.
    EXPECT_EQ(a1->record, record);
    EXPECT_EQ(a1->query_date, today_date());
    // A single check belongs to no run.
    EXPECT_FALSE(a1->run_id);
    EXPECT_EQ(a2->number, 7);
    EXPECT_TRUE(a2->found);
    EXPECT_EQ(a3->number, 8);
    EXPECT_FALSE(a3->found);
    // The previous answer is looked up by number: the second answer for 7 leads back to the first.
    EXPECT_EQ(store.previous_answer(*a2)->id, 1);
}

// Whatever is wrong with the store, the check returns what it would without one and says so.
TEST(StoreTrouble, TheCheckGoesOnWithoutTheStoreAndSaysWhy) {
    struct Case {
        const char* name;
        // Puts the trouble in place before the check runs.
        std::function<void(const fs::path& home)> spoil;
        // Looks at the folder afterwards, given the bytes the store's file had before the check.
        // Left empty, it marks the case whose store folder is moved below a plain file.
        std::function<void(const fs::path& home, const std::string& spoilt)> after;
        std::string note;  // its beginning; the whole note when it ends with "."
    };
    const auto store_of = [](const fs::path& home) { return home / STORE_FILE_NAME; };
    const std::vector<Case> cases = {
        {"a home that cannot be written",
         [](const fs::path& home) {
             // Root writes anywhere it has modes for; a file in the way stops it too.
             test::write_bytes(home / "plain-file", "x");
         },
         {},
         "Istoricul răspunsurilor nu a putut fi folosit (nu am putut crea dosarul "},
        {"a folder where the store's file should be",
         [](const fs::path& home) { fs::create_directories(home / STORE_FILE_NAME); },
         [](const fs::path& home, const std::string&) {
             EXPECT_TRUE(fs::is_directory(home / STORE_FILE_NAME));
         },
         "Istoricul răspunsurilor nu a putut fi deschis (în locul fișierului este un dosar); "
         "verificarea a rulat fără el."},
        {"a damaged file",
         [&](const fs::path& home) { test::write_bytes(store_of(home), std::string(5000, 'z')); },
         [&](const fs::path& home, const std::string& spoilt) {
             // The damaged file must be moved aside exactly once and with its bytes unchanged, so
             // nothing of it is lost.
             int asides = 0;
             for (const auto& e : fs::directory_iterator(home)) {
                 const std::string name = e.path().filename().string();
                 if (name.rfind("istoric.sqlite3.deteriorat-", 0) == 0) {
                     ++asides;
                     EXPECT_EQ(test::read_bytes(e.path()), spoilt);
                 }
             }
             EXPECT_EQ(asides, 1);
             // A new store took its place and holds this run.
             EXPECT_EQ(test::query_int(store_of(home), "SELECT count(*) FROM answers"), 2);
         },
         "Istoricul răspunsurilor era deteriorat: l-am păstrat deoparte ca "
         "istoric.sqlite3.deteriorat-"},
        {"a store from a later version",
         [&](const fs::path& home) {
             { AnswerStore store(store_of(home)); }
             // The store is created and closed first, so there is a complete file to mark. The
             // temporary Database closes at the end of this statement, before the test reads the
             // bytes it compares later.
             Database(store_of(home)).exec("PRAGMA user_version = 99");
         },
         [&](const fs::path& home, const std::string& spoilt) {
             // A file from a later version stays byte for byte as it was; the run neither converts
             // it nor writes its answers there.
             EXPECT_EQ(test::read_bytes(store_of(home)), spoilt);
         },
         "Istoricul răspunsurilor a fost scris de o versiune mai nouă a programului; "
         "verificarea a rulat fără el."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Checks checks;
        checks.service.set_not_found({8});
        fixtures::write_code_workbook(dir / "in.xlsx", {"RO 7", "RO 8", "abc"});
        c.spoil(checks.home.path());
        // Read after spoiling and before the check. Where there is no regular file, because a
        // folder stands there or nothing does, the text stays empty.
        const std::string spoilt = fs::is_regular_file(store_of(checks.home.path()))
                                       ? test::read_bytes(store_of(checks.home.path()))
                                       : std::string();
        EngineOptions o = checks.options(ReusePolicy::always);
        if (!c.after) {
            // No folder can be created below a plain file, whoever runs the test.
            o.store.folder = checks.home / "plain-file" / "verificare-cif";
        }

        const ResultTable result = bulk_check(dir / "in.xlsx", std::nullopt, {}, o);
        EXPECT_TRUE(test::same_table(result, checks.uninterrupted(dir / "in.xlsx")));
        const std::string& note = checks.report.note;
        // A note that ends with "." is compared whole; the others go on with a path or a generated
        // file name, so only their beginning is fixed.
        if (c.note.ends_with('.')) {
            EXPECT_EQ(note, c.note);
        } else {
            EXPECT_TRUE(note.starts_with(c.note)) << note;
        }
        if (c.after) {
            c.after(checks.home.path(), spoilt);
        }
    }
}

// --- the output written while the run waits ---------------------------------------------------

// The file a bulk run writes while it waits holds the bytes write_workbook makes of the run's
// table: with the rows' own columns or every result column, a run that starts with many rows
// without an answer (the sheet waits for a row with every column), one that finds nothing,
// one whose rows come partly from today's answers, and repeated codes.
TEST(BulkOutput, WrittenWhileWaitingIsTheFileOfTheWholeTable) {
    std::vector<CellValue> late = {};
    for (int i = 0; i < 350; ++i) {
        // These codes have no digits, so their rows have no answer; the first row that has one is
        // row 350, counted from zero.
        late.emplace_back("fără cifre " + std::to_string(i));
    }
    for (const CellValue& code : numbered_codes(1, 120)) {
        late.push_back(code);
    }
    std::vector<CellValue> repeated = numbered_codes(1, 450);
    // Put in after the codes 1 to 10: 400 now comes up long before its usual row, RO 7 after its
    // own, and "x" has no number. The sheet grows to 453 rows with still 450 different numbers.
    repeated.insert(repeated.begin() + 10, {CellValue(400), "RO 7", "x"});
    struct Case {
        const char* name;
        std::vector<CellValue> codes;
        bool every_column;
        std::vector<std::int64_t> not_found;
        bool earlier_run;  // half the numbers answered earlier today, reused
    };
    const std::vector<Case> cases = {
        {"450 codes, repeats", repeated, false, {20, 333}, false},
        {"every result column", repeated, true, {20, 333}, false},
        {"no answer in the first 350 rows", late, false, {}, false},
        {"nothing found", numbered_codes(1, 250), false, number_range(1, 250), false},
        {"half from today's answers", numbered_codes(1, 450), false, {}, true},
        {"fewer rows than the widths take", numbered_codes(1, 40), true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Checks checks;
        checks.service.set_not_found({c.not_found.begin(), c.not_found.end()});
        if (c.earlier_run) {
            // 225 codes from 200 are 200 to 424, so the reused rows lie in the middle of the sheet
            // and the run still asks for 1 to 199 and 425 to 450.
            fixtures::write_code_workbook(dir / "half.xlsx", numbered_codes(200, 225));
            bulk_check(dir / "half.xlsx", std::nullopt, {}, checks.options());
        }
        fixtures::write_code_workbook(dir / "in.xlsx", c.codes);
        // Reuse is allowed in every case, but each has a fresh store, so only the case with an
        // earlier run finds something to take back.
        EngineOptions o = checks.options(ReusePolicy::always);
        o.output_every_result_column = c.every_column;
        // An output file is already there, so the run has to replace it, not just create one.
        test::write_bytes(dir / "out.xlsx", "the old results");
        const ResultTable result = bulk_check(dir / "in.xlsx", dir / "out.xlsx", {}, o);
        // The file to compare with is written in one go from the returned table; the further
        // columns are added here when the run was told to put them in its output.
        write_workbook(c.every_column ? with_every_result_column(result) : result,
                       dir / "whole.xlsx");
        EXPECT_EQ(test::read_bytes(dir / "out.xlsx"), test::read_bytes(dir / "whole.xlsx"));
        EXPECT_EQ(checks.report.reused, c.earlier_run ? 225u : 0u);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            files.push_back(entry.path().filename());
        }
        // in.xlsx, out.xlsx and whole.xlsx make three, half.xlsx the fourth.
        EXPECT_EQ(files.size(), c.earlier_run ? 4u : 3u);  // no temporary file left
    }
}

// --- two processes --------------------------------------------------------------------------

using test::Child;
using test::read_line;
using test::wait_for;

// With `pause_after` 2 the next test reads two batch lines and kills the child; with 0 the child
// is left to run to its end and its exit code is checked.
Child start_helper(const fs::path& input, const std::string& url, int pause_after) {
    return test::spawn(STORE_RUN_HELPER, {input.string(), url, std::to_string(pause_after)});
}

TEST(BulkResume, RunKilledBetweenBatchesIsFinishedByAskingOnlyTheRest) {
    ScratchDir dir;
    Checks checks;
    // 150 is answered before the kill and 420 after the restart, so a "not found" comes from both
    // sides.
    checks.service.set_not_found({150, 420});
    fixtures::write_code_workbook(dir / "in.xlsx", numbered_codes(1, 500));
    {
        // The store's folder is not among the child's arguments, so the guard has to be in place
        // before the child starts.
        test::HomeGuard home(checks.home.path());
        const Child child = start_helper(dir / "in.xlsx", checks.service.url(), 2);
        ASSERT_TRUE(child.started());
        // Reading a line waits for the child to report it, so the kill comes only after two
        // batches, the numbers 1 to 200.
        EXPECT_EQ(read_line(child), "batch 1");
        EXPECT_EQ(read_line(child), "batch 2");
        test::kill(child);
        // Waits until the child has really ended, so that nobody else has the store open when it
        // is examined below.
        EXPECT_EQ(wait_for(child), test::KILLED);
    }
    EXPECT_EQ(test::query_text(checks.file(), "PRAGMA integrity_check"), "ok");
    // Both reported batches are in the store although the run never finished, and nothing of a
    // third is.
    EXPECT_EQ(test::query_int(checks.file(), "SELECT count(DISTINCT number) FROM answers"), 200);

    const std::size_t before = checks.service.request_count();
    const ResultTable resumed =
        bulk_check(dir / "in.xlsx", std::nullopt, {}, checks.options(ReusePolicy::always));
    // 300 numbers from 201 are 201 to 500: no answered number is asked again.
    EXPECT_EQ(asked(checks.service, before), number_range(201, 300));
    EXPECT_EQ(checks.report.reused, 200u);
    EXPECT_TRUE(test::same_table(resumed, checks.uninterrupted(dir / "in.xlsx")));
}

// Killed while its output is half written, a run leaves the old file as it was and no other
// file beside it; the run resumed writes the whole file again.
TEST(BulkOutput, RunKilledWhileWritingLeavesTheOldFileAndNoOther) {
    ScratchDir dir;
    Checks checks;
    fixtures::write_code_workbook(dir / "in.xlsx", numbered_codes(1, 500));
    // The output gets a folder of its own, so that every other name found in it can only come from
    // the run.
    const fs::path folder = dir / "rezultate";
    fs::create_directory(folder);
    const fs::path out = folder / "rezultate.xlsx";
    test::write_bytes(out, "the old results");
    {
        test::HomeGuard home(checks.home.path());
        // Four batches answered: the first 300 rows are in the sheet by now.
        const Child child =
            test::spawn(STORE_RUN_HELPER,
                        {(dir / "in.xlsx").string(), checks.service.url(), "4", out.string()});
        ASSERT_TRUE(child.started());
        for (int batch = 1; batch <= 4; ++batch) {
            EXPECT_EQ(read_line(child), "batch " + std::to_string(batch));
        }
#ifdef __linux__
        // The file being written has no name yet; the child holds it open, rows in it.
        std::uintmax_t written = 0;
        // Linux shows each open file of a process as a link in this folder; the link of a file
        // without a name ends with "(deleted)".
        const fs::path fds = "/proc/" + std::to_string(child.pid) + "/fd";
        for (const auto& fd : fs::directory_iterator(fds)) {
            // A descriptor may be closed between the listing and this call. With the error code
            // nothing is thrown, the target is empty and matches nothing.
            std::error_code ec;
            const std::string target = fs::read_symlink(fd.path(), ec).string();
            if (target.starts_with(folder.string()) && target.ends_with("(deleted)")) {
                // The size is asked through the descriptor's link, as the file has no path of its
                // own.
                written = fs::file_size(fd.path(), ec);
            }
        }
        // The rows must already have reached the file, not wait in memory for the end of the run.
        EXPECT_GT(written, 10'000u);
#elif defined(_WIN32)
        // The file being written has a hidden name beside the output, marked for deletion.
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(folder)) {
            beside.push_back(entry.path().filename().string());
        }
        // The old output and the file being written. The order of a folder listing is not fixed,
        // so either may come first.
        ASSERT_EQ(beside.size(), 2u);
        EXPECT_TRUE(beside[0].starts_with(".rezultate.xlsx.tmp-") ||
                    beside[1].starts_with(".rezultate.xlsx.tmp-"));
#endif
        test::kill(child);
        EXPECT_EQ(wait_for(child), test::KILLED);
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path().filename());
    }
    // The unfinished file goes away with the process that held it open; no later run has to clean
    // up.
    EXPECT_EQ(files, std::vector<fs::path>{"rezultate.xlsx"});
    EXPECT_EQ(test::read_bytes(out), "the old results");

    const ResultTable resumed =
        bulk_check(dir / "in.xlsx", out, {}, checks.options(ReusePolicy::always));
    // The four batches read before the kill gave 400 answers, so only the last 100 numbers are
    // asked.
    EXPECT_EQ(checks.report.reused, 400u);
    write_workbook(resumed, dir / "whole.xlsx");
    // The sheet of the killed run is not continued: the file equals one written in one go from the
    // whole table.
    EXPECT_EQ(test::read_bytes(out), test::read_bytes(dir / "whole.xlsx"));
    EXPECT_EQ(resumed.row_count(), 500u);
}

TEST(StoreConcurrency, TwoProcessesWriteTheStoreAtOnce) {
    ScratchDir dir;
    Checks checks;
    // The two ranges, 1 to 3000 and 100001 to 103000, have no number in common, so neither run can
    // take back an answer of the other.
    fixtures::write_code_workbook(dir / "a.xlsx", numbered_codes(1, 3000));
    fixtures::write_code_workbook(dir / "b.xlsx", numbered_codes(100'001, 3000));
    // One guard covers both children, so they write to the same store file.
    test::HomeGuard home(checks.home.path());
    // Neither child pauses, and the second starts without waiting for the first.
    const Child a = start_helper(dir / "a.xlsx", checks.service.url(), 0);
    const Child b = start_helper(dir / "b.xlsx", checks.service.url(), 0);
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(b.started());
    // The exit code alone does not show that the store was used, since a check goes on without it;
    // the counts below do.
    EXPECT_EQ(wait_for(a), 0);
    EXPECT_EQ(wait_for(b), 0);

    EXPECT_EQ(test::query_text(checks.file(), "PRAGMA integrity_check"), "ok");
    AnswerStore store(checks.file());
    const auto runs = store.runs();
    ASSERT_EQ(runs.size(), 2u);
    for (const StoredRun& run : runs) {
        // Each run must be closed in the store and hold all its 3000 answers: none lost while the
        // other process was writing.
        EXPECT_TRUE(run.finished_at);
        EXPECT_EQ(store.run_answers(run.id).size(), 3000u);
    }
}

}  // namespace
}  // namespace anaf
