// SPDX-License-Identifier: MIT
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/checks.h>
#include <anaf/errors.h>
#include <anaf_front/texts.h>

#include "check/chunked.h"
#include "fake_anaf_service.h"
#include "fake_check_options.h"
#include "record/record_schema.h"
#include "record/reference_reader.h"
#include "scratch_dir.h"
#include "sheet_xml.h"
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

struct ProgressCall {
    int current;
    int total;
    std::optional<ResultTable> partial;
};

// One bulk run against the fake service, with everything it reports kept for the checks.
struct BulkRun {
    FakeAnafService service;
    test::VirtualClock clock;
    std::ostringstream out;
    std::vector<ProgressCall> calls;
    // Writes each batch's line to `out`.
    struct BatchLines final : RunObserver {
        std::ostringstream& out;
        explicit BatchLines(std::ostringstream& o) : out(o) {}
        void on_batch(const BatchStart& batch) override { out << batch_line(batch) << "\n"; }
    } batch_lines{out};

    EngineOptions options() {
        EngineOptions o = test::fake_check_options(service, clock);
        o.observer = &batch_lines;
        return o;
    }

    ResultTable check(const fs::path& input, const std::optional<fs::path>& output = {}) {
        return bulk_check(
            input, output,
            [this](int current, int total, std::optional<ResultTable> partial) {
                calls.push_back({current, total, std::move(partial)});
            },
            options());
    }

    std::vector<std::vector<std::int64_t>> asked() const {
        std::vector<std::vector<std::int64_t>> batches;
        for (const auto& r : service.requests()) {
            batches.push_back(r.cuis);
        }
        return batches;
    }
};

TEST(BulkCheck, TwoHundredFiftyCodesGoInBatchesOfOneHundred) {
    ScratchDir dir;
    fixtures::write_code_workbook(dir / "in.xlsx", numbered_codes(1, 250));
    BulkRun run;
    const ResultTable result = run.check(dir / "in.xlsx");

    EXPECT_EQ(run.asked(),
              (std::vector<std::vector<std::int64_t>>{number_range(1, 100), number_range(101, 100),
                                                      number_range(201, 50)}));
    EXPECT_EQ(run.out.str(),
              "Batch 1/3: 100 CIF-uri\nBatch 2/3: 100 CIF-uri\nBatch 3/3: 50 CIF-uri\n");
    for (const auto& r : run.service.requests()) {
        EXPECT_EQ(r.date, today_date());
    }
    // One client for the run: its spacing holds across batches, on one connection.
    EXPECT_EQ(run.clock.sleeps(), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(run.service.connection_count(), 1u);

    ASSERT_EQ(run.calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ProgressCall& call = run.calls[static_cast<std::size_t>(i)];
        EXPECT_EQ(call.current, i + 1);
        EXPECT_EQ(call.total, 3);
        ASSERT_TRUE(call.partial);
        // Each table stays as it was handed over, although the run went on.
        EXPECT_EQ(call.partial->row_count(), std::min(250, 100 * (i + 1)));
        EXPECT_EQ(call.partial->columns().front().str(), "CIF");
        EXPECT_FALSE(call.partial->has_column("CIF_Original"));
        EXPECT_EQ(call.partial->cell(call.partial->row_count() - 1, "Status"), CellValue("OK"));
    }

    ASSERT_EQ(result.row_count(), 250u);
    ASSERT_EQ(result.columns().size(), 59u);
    EXPECT_EQ(result.columns()[0].str(), "CIF_Original");
    EXPECT_EQ(result.columns()[1].str(), "CIF_Curat");
    EXPECT_EQ(result.columns()[2].str(), "Status");
    EXPECT_FALSE(result.has_column("CIF"));
    EXPECT_EQ(result.cell(249, "CIF_Original"), CellValue("RO 250"));
    EXPECT_EQ(result.cell(249, "CIF_Curat"), CellValue(250));
    EXPECT_EQ(result.cell(249, "Status"), CellValue("OK"));
}

// The partial table is the service rows unchanged, in the order their numbers were stored;
// its columns follow the rows, so Status comes second only when a short row leads.
// The run's one channel: every event to the observer, in order, progress to the callback
// first, and the report once at the end; an observer that does not hear progress is not
// given it, and a failed run gives no report.
TEST(BulkCheck, ObserverHearsEachEventInOrderBesideTheProgressCallback) {
    struct Recorder final : RunObserver {
        std::vector<std::string>& events;
        bool hears;
        Recorder(std::vector<std::string>& e, bool h) : events(e), hears(h) {}
        void on_batch(const BatchStart& b) override {
            events.push_back("batch " + std::to_string(b.index) + "/" + std::to_string(b.total) +
                             " " + std::to_string(b.codes) + " of " + std::to_string(b.run_codes));
        }
        void on_progress(int current, int, std::optional<ResultTable> partial) override {
            events.push_back("progress " + std::to_string(current) + " " +
                             std::to_string(partial ? partial->row_count() : 0));
        }
        bool hears_progress() const override { return hears; }
        void on_finished(const RunReport& report) override {
            events.push_back("finished " + std::to_string(report.reused) +
                             (report.changes ? " changes" : ""));
        }
    };
    ScratchDir dir;
    fixtures::write_code_workbook(dir / "in.xlsx", numbered_codes(1, 150));
    const auto callback = [](std::vector<std::string>& events) {
        return [&events](int current, int, std::optional<ResultTable> partial) {
            events.push_back("callback " + std::to_string(current) + " " +
                             std::to_string(partial ? partial->row_count() : 0));
        };
    };
    for (const bool hears : {true, false}) {
        SCOPED_TRACE(hears);
        BulkRun run;
        std::vector<std::string> events;
        Recorder recorder(events, hears);
        EngineOptions o = run.options();
        o.observer = &recorder;
        o.list_changes = true;
        bulk_check(dir / "in.xlsx", std::nullopt, callback(events), o);
        std::vector<std::string> expected = {
            "batch 1/2 100 of 150", "callback 1 100", "progress 1 100",    "batch 2/2 50 of 150",
            "callback 2 150",       "progress 2 150", "finished 0 changes"};
        if (!hears) {
            std::erase_if(expected, [](const std::string& e) { return e.starts_with("progress"); });
        }
        EXPECT_EQ(events, expected);
    }

    BulkRun failing;
    failing.service.set_handler([](const test::RecordedRequest&) {
        return FakeReply{200, "[]", {}};
    });
    std::vector<std::string> events;
    Recorder recorder(events, true);
    EngineOptions o = failing.options();
    o.observer = &recorder;
    EXPECT_THROW(bulk_check(dir / "in.xlsx", std::nullopt, {}, o), ReplyShapeError);
    EXPECT_EQ(events, std::vector<std::string>{"batch 1/2 100 of 150"});
}

TEST(BulkCheck, PartialTableKeepsTheServiceRowsAsTheyCame) {
    std::vector<std::string> fields;
    for (std::size_t i = 1; i < COMPANY_FIELDS.size(); ++i) {
        fields.emplace_back(COMPANY_FIELDS[i].key);
    }
    auto columns = [&](bool status_second) {
        std::vector<std::string> names = {"CIF"};
        if (status_second) {
            names.push_back("Status");
        }
        names.insert(names.end(), fields.begin(), fields.end());
        if (!status_second) {
            names.push_back("Status");
        }
        return names;
    };
    struct Case {
        std::vector<CellValue> codes;
        std::vector<std::int64_t> cifs;
        std::vector<std::string> statuses;
        std::vector<std::string> columns;
    };
    const std::vector<Case> cases = {
        {{"RO 7", "RO 8", "RO 7"}, {7, 8}, {"NOT_FOUND", "OK"}, columns(true)},
        {{"RO 8", "abc", "RO 7"}, {8, 7}, {"OK", "NOT_FOUND"}, columns(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns[1]);
        ScratchDir dir;
        fixtures::write_code_workbook(dir / "in.xlsx", c.codes);
        BulkRun run;
        run.service.set_not_found({7});
        run.check(dir / "in.xlsx");
        ASSERT_EQ(run.calls.size(), 1u);
        ASSERT_TRUE(run.calls[0].partial);
        const ResultTable& partial = *run.calls[0].partial;
        std::vector<std::string> names;
        for (const auto& col : partial.columns()) {
            names.push_back(col.str());
        }
        EXPECT_EQ(names, c.columns);
        ASSERT_EQ(partial.row_count(), c.cifs.size());
        for (std::size_t i = 0; i < c.cifs.size(); ++i) {
            EXPECT_EQ(partial.cell(i, "CIF"), CellValue(c.cifs[i]));
            EXPECT_EQ(partial.cell(i, "Status"), CellValue(c.statuses[i]));
            EXPECT_EQ(partial.cell(i, "Denumire").is_empty(), c.statuses[i] != "OK");
        }
    }
}

// Small workbooks, whole runs: what is asked, what is printed, what is reported, what comes back.
TEST(BulkCheck, RowsFollowTheInputAndEachNumberIsAskedOnce) {
    using Rows = std::vector<fixtures::Row>;
    struct Expected {
        std::string original;
        CellValue clean;
        std::string status;
    };
    struct Case {
        std::string name;
        Rows sheet;  // header row included
        std::set<std::int64_t> not_found;
        std::vector<std::vector<std::int64_t>> asked;
        std::string out;
        std::vector<std::pair<int, int>> calls;
        std::size_t columns;
        std::vector<Expected> rows;
    };
    std::vector<Case> cases = {
        {"duplicates, invalid and empty codes",
         {{"CIF", "Nume"},
          {"RO 123", "a"},
          {"RO123", "b"},
          {123, "c"},
          {"abc", "d"},
          {CellValue(), "e"},
          {" RO 456", "f"},
          {"RO", "g"}},
         {456},
         {{123, 456}},
         "Batch 1/1: 2 CIF-uri\n",
         {{1, 1}},
         59,
         {{"RO 123", 123, "OK"},
          {"RO123", 123, "OK"},
          {"123", 123, "OK"},
          {"abc", "", "CIF_INVALID"},
          {" RO 456", 456, "NOT_FOUND"},
          {"RO", "", "CIF_INVALID"}}},
        {"numbers read as decimals",
         {{"CIF", "Nume"}, {123, "a"}, {CellValue(), "b"}, {456, "c"}},
         {},
         {{123, 456}},
         "Batch 1/1: 2 CIF-uri\n",
         {{1, 1}},
         59,
         {{"123.0", 123, "OK"}, {"456.0", 456, "OK"}}},
        {"nothing but unknown codes",
         {{"CIF"}, {"7"}, {"8"}},
         {7, 8},
         {{7, 8}},
         "Batch 1/1: 2 CIF-uri\n",
         {{1, 1}},
         3,
         {{"7", 7, "NOT_FOUND"}, {"8", 8, "NOT_FOUND"}}},
        {"only invalid codes",
         {{"CIF"}, {"RO"}, {"abc"}},
         {},
         {},
         "",
         {{1, 1}},
         3,
         {{"RO", "", "CIF_INVALID"}, {"abc", "", "CIF_INVALID"}}},
        {"codes only in column B",
         {{"CIF", "Cod"}, {CellValue(), "RO 1"}, {CellValue(), "RO 2"}},
         {},
         {},
         "",
         {{1, 1}},
         0,
         {}},
    };
    Rows hundred = {{"CIF"}}, hundred_one = {{"CIF"}};
    for (int i = 1; i <= 101; ++i) {
        if (i <= 100) {
            hundred.push_back({i});
        }
        hundred_one.push_back({i});
    }
    cases.push_back({"exactly one hundred",
                     hundred,
                     {},
                     {number_range(1, 100)},
                     "Batch 1/1: 100 CIF-uri\n",
                     {{1, 1}},
                     59,
                     {}});
    cases.push_back({"one hundred and one",
                     hundred_one,
                     {},
                     {number_range(1, 100), {101}},
                     "Batch 1/2: 100 CIF-uri\nBatch 2/2: 1 CIF-uri\n",
                     {{1, 2}, {2, 2}},
                     59,
                     {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        fixtures::write_rows_workbook(dir / "in.xlsx", c.sheet);
        BulkRun run;
        run.service.set_not_found(c.not_found);
        const ResultTable result = run.check(dir / "in.xlsx");

        EXPECT_EQ(run.asked(), c.asked);
        EXPECT_EQ(run.out.str(), c.out);
        std::vector<std::pair<int, int>> calls;
        for (const auto& call : run.calls) {
            calls.emplace_back(call.current, call.total);
        }
        EXPECT_EQ(calls, c.calls);
        if (c.asked.empty()) {
            ASSERT_EQ(run.calls.size(), 1u);
            EXPECT_FALSE(run.calls[0].partial.has_value());
        }
        EXPECT_EQ(result.columns().size(), c.columns);
        if (c.rows.empty()) {
            continue;
        }
        ASSERT_EQ(result.row_count(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(result.cell(i, "CIF_Original"), CellValue(c.rows[i].original));
            EXPECT_EQ(result.cell(i, "CIF_Curat"), c.rows[i].clean);
            EXPECT_EQ(result.cell(i, "Status"), CellValue(c.rows[i].status));
            // Only found companies carry the fields; every other row has them empty.
            if (c.columns == 59) {
                EXPECT_EQ(result.cell(i, "Denumire").is_empty(), c.rows[i].status != "OK");
            }
        }
    }
}

TEST(BulkCheck, RowsOfTheSameCompanyShareItsFields) {
    ScratchDir dir;
    fixtures::write_code_workbook(dir / "in.xlsx", {"RO 123", "RO123", 123});
    BulkRun run;
    const ResultTable result = run.check(dir / "in.xlsx");
    ASSERT_EQ(result.row_count(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        for (std::size_t c = 1; c < result.columns().size(); ++c) {
            EXPECT_EQ(result.cell(i, result.columns()[c]), result.cell(0, result.columns()[c]))
                << result.columns()[c].str();
        }
    }
    EXPECT_FALSE(result.cell(0, "Denumire").is_empty());
}

// Codes given as a list keep every entry, the empty one included, and share one request.
TEST(CheckCodes, OneRowPerCodeInOrderWithTheGivenDate) {
    BulkRun run;
    EngineOptions options = run.options();
    options.date = "2024-03-15";
    const ResultTable result = check_codes({"RO 123", "", "abc", 456, "123"}, {}, options);

    ASSERT_EQ(run.service.request_count(), 1u);
    EXPECT_EQ(run.service.requests()[0].cuis, (std::vector<std::int64_t>{123, 456}));
    EXPECT_EQ(run.service.requests()[0].body,
              R"([{"cui":123,"data":"2024-03-15"},{"cui":456,"data":"2024-03-15"}])");
    ASSERT_EQ(result.row_count(), 5u);
    const std::vector<std::string> statuses = {"OK", "CIF_INVALID", "CIF_INVALID", "OK", "OK"};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(result.cell(i, "Status"), CellValue(statuses[i])) << i;
    }
    EXPECT_EQ(result.cell(1, "CIF_Original"), CellValue(""));
    EXPECT_EQ(result.cell(4, "CIF_Original"), CellValue("123"));
}

TEST(BulkCheck, WritesTheResultOnlyWhenAskedTo) {
    ScratchDir dir;
    fixtures::write_code_workbook(dir / "in.xlsx", {"RO 123", "abc"});
    {
        BulkRun run;
        run.check(dir / "in.xlsx", dir / "out.xlsx");
        const auto sheet = test::read_written_sheet(dir / "out.xlsx");
        EXPECT_EQ(sheet.cells.at("A1").value, "CIF_Original");
        EXPECT_EQ(sheet.cells.at("A2").value, "RO 123");
        EXPECT_EQ(sheet.cells.at("B2").value, "123");
        EXPECT_EQ(sheet.cells.at("C3").value, "CIF_INVALID");
    }
    fs::remove(dir / "out.xlsx");
    for (const std::optional<fs::path>& output :
         {std::optional<fs::path>(), std::optional<fs::path>("")}) {
        test::CurrentDirGuard cwd(dir.path());
        BulkRun run;
        EXPECT_NO_THROW(run.check(dir / "in.xlsx", output));
        EXPECT_EQ(dir.listing(), std::set<std::string>{"in.xlsx"});
    }
}

// The input's own failures come before any request and any progress call.
TEST(BulkCheck, UnusableInputFailsBeforeAnythingIsSent) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string kind;
        std::string message;  // checked when not empty
    };
    const std::vector<Case> cases = {
        {"header row alone", [](const fs::path& p) { fixtures::write_code_workbook(p, {}); },
         "InputError", "Fișierul Excel este gol."},
        {"no file", [](const fs::path&) {}, "FileNotFoundError", ""},
        {"not a workbook", [](const fs::path& p) { test::write_bytes(p, "CIF\nRO 123\n"); },
         "InputError", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.make(dir / "in.xlsx");
        BulkRun run;
        try {
            run.check(dir / "in.xlsx", dir / "out.xlsx");
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind_name(), c.kind) << e.what();
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        EXPECT_EQ(run.service.request_count(), 0u);
        EXPECT_TRUE(run.calls.empty());
        EXPECT_FALSE(fs::exists(dir / "out.xlsx"));
    }
}

// A reply that is JSON but no object, or a failing progress callback, ends the run where it is.
TEST(BulkCheck, FailureMidRunEndsItWithoutOutput) {
    struct CallbackFailure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    struct Case {
        std::string name;
        bool bad_second_reply;
        int failing_call;  // 0: the callback never fails
        std::string kind;
        std::size_t requests;
        std::size_t calls;
    };
    const std::vector<Case> cases = {
        {"list reply in batch 2 of 3", true, 0, "TypeError", 2, 1},
        {"callback fails after batch 1", false, 1, "CallbackFailure", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        fixtures::write_code_workbook(dir / "in.xlsx", numbered_codes(1, 250));
        std::atomic<int> replies{0};
        BulkRun run;
        if (c.bad_second_reply) {
            run.service.set_handler([&run, &replies](const test::RecordedRequest& r) {
                if (++replies == 2) {
                    return FakeReply{200, "[1, 2]", {}};
                }
                return FakeReply{200, run.service.default_reply(r.cuis, r.date).dump(), {}};
            });
        }
        int calls = 0;
        ProgressCallback callback = [&](int current, int, std::optional<ResultTable>) {
            ++calls;
            if (current == c.failing_call) {
                throw CallbackFailure("stop");
            }
        };
        try {
            bulk_check(dir / "in.xlsx", dir / "out.xlsx", callback, run.options());
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind_name(), c.kind) << e.what();
        } catch (const CallbackFailure&) {
            EXPECT_EQ(c.kind, "CallbackFailure");
        }
        EXPECT_EQ(run.service.request_count(), c.requests);
        EXPECT_EQ(static_cast<std::size_t>(calls), c.calls);
        EXPECT_FALSE(fs::exists(dir / "out.xlsx"));
    }
}

TEST(Chunked, CutsIntoConsecutiveSlices) {
    using V = std::vector<std::int64_t>;
    struct Case {
        V list;
        std::size_t size;
        std::vector<V> slices;
    };
    const std::vector<Case> cases = {
        {{}, 3, {}},
        {{1, 2, 3}, 3, {{1, 2, 3}}},
        {{1, 2, 3, 4, 5, 6, 7}, 3, {{1, 2, 3}, {4, 5, 6}, {7}}},
        {{5, 4}, 100, {{5, 4}}},
        {{9, 9, 8}, 1, {{9}, {9}, {8}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chunked(c.list, c.size), c.slices);
    }
    EXPECT_THROW(chunked({1}, 0), ValueError);
}

}  // namespace
}  // namespace anaf
