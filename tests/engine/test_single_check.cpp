// SPDX-License-Identifier: MIT
// single_check end to end against the fake service.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <anaf/checks.h>
#include <anaf/errors.h>

#include "fake_anaf_service.h"
#include "record/record_schema.h"
#include "record/reference_reader.h"
#include "virtual_clock.h"

namespace anaf::test {
namespace {

// Runs single_check against a fake HTTP service and a virtual clock, and compares both the
// returned one-row table and the requests the service recorded. Input without a number ends before
// any request; other input is sent as a number with a date. The outcome decides the width of the
// row: a found company brings its own columns, while the other outcomes keep just the three
// leading ones. A failed connection ends up in Status, but a reply of the wrong shape is thrown to
// the caller.
std::vector<ColumnName> leading_and_company_columns() {
    std::vector<ColumnName> names = {"CIF_Original", "CIF_Curat", "Status"};
    // Starts at 1, so the first schema entry gets no column here. The 59 columns expected of a
    // found company are these three plus 56 from the schema.
    for (std::size_t i = 1; i < COMPANY_FIELDS.size(); ++i) {
        names.emplace_back(COMPANY_FIELDS[i].key);
    }
    return names;
}

struct Rig {
    VirtualClock clock{0.0};  // a clock that starts at zero must not delay the first request
    FakeAnafService service;
    EngineOptions options;

    // The members are built before this body runs, so the service already has its address when
    // url() is called. Tests may still change options or queue replies before the check.
    Rig() {
        options.api_url = service.url();
        options.hooks = clock.hooks();
    }
};

TEST(SingleCheck, NoNumberMeansNoRequest) {
    // Letters alone, empty text, an empty cell and a boolean all count as having no number. Each
    // gets its own Rig, so the request count starts from zero.
    for (const CellValue& input : {CellValue("RO"), CellValue(""), CellValue(), CellValue(true)}) {
        SCOPED_TRACE(text_form(input));
        Rig rig;
        const ResultTable table = single_check(input, rig.options);
        ASSERT_EQ(table.row_count(), 1u);
        EXPECT_EQ(table.columns(),
                  (std::vector<ColumnName>{"CIF_Original", "CIF_Curat", "Status"}));
        // The original is kept in its text form, even for the empty cell and the boolean.
        EXPECT_EQ(table.cell(0, "CIF_Original"), CellValue(text_form(input)));
        EXPECT_EQ(table.cell(0, "CIF_Curat"), CellValue(""));
        EXPECT_EQ(table.cell(0, "Status"), CellValue("CIF_INVALID"));
        EXPECT_EQ(rig.service.request_count(), 0u);
    }
}

TEST(SingleCheck, FoundCompanyGivesTheFullRow) {
    Rig rig;
    const ResultTable table = single_check(CellValue(" RO 123  "), rig.options);
    ASSERT_EQ(table.row_count(), 1u);
    EXPECT_EQ(table.columns(), leading_and_company_columns());
    EXPECT_EQ(table.columns().size(), 59u);
    // The spaces and the prefix survive in the original; only the number sent to the service is
    // stripped of them.
    EXPECT_EQ(table.cell(0, "CIF_Original"), CellValue(" RO 123  "));
    EXPECT_EQ(table.cell(0, "CIF_Curat"), CellValue(123));
    EXPECT_EQ(table.cell(0, "Status"), CellValue("OK"));
    EXPECT_EQ(table.cell(0, "Denumire"), CellValue("EXEMPLU 123 S.R.L."));
    EXPECT_EQ(table.cell(0, "Inactiv_status"), CellValue(false));
    // The service lists VAT periods; the one in force is the latest to begin.
    EXPECT_EQ(table.cell(0, "TVA_data_inceput_ScpTVA"), CellValue("2018-02-01"));
    EXPECT_EQ(table.cell(0, "TVA_data_sfarsit_ScpTVA"), CellValue(""));

    const auto requests = rig.service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].cuis, (std::vector<std::int64_t>{123}));
    EXPECT_EQ(requests[0].date, today_date());
    // The comparison above uses the same function on both sides, so the year-month-day form needs
    // a check of its own.
    EXPECT_TRUE(std::regex_match(today_date(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    EXPECT_TRUE(rig.clock.sleeps().empty());  // a new client's first request goes at once
}

TEST(SingleCheck, AGivenDateReplacesToday) {
    Rig rig;
    rig.options.date = "2020-01-31";
    single_check(CellValue("123"), rig.options);
    EXPECT_EQ(rig.service.requests().at(0).date, "2020-01-31");
}

// "000" becomes the number 0, which must be sent and not mistaken for a missing one. The original
// keeps its three zeros, and a code that is not found gets no company columns.
TEST(SingleCheck, ZeroIsANumberLikeAnyOther) {
    Rig rig;
    rig.service.set_not_found({0});
    const ResultTable table = single_check(CellValue("000"), rig.options);
    EXPECT_EQ(rig.service.requests().at(0).cuis, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(table.columns().size(), 3u);
    EXPECT_EQ(table.cell(0, "CIF_Original"), CellValue("000"));
    EXPECT_EQ(table.cell(0, "CIF_Curat"), CellValue(0));
    EXPECT_EQ(table.cell(0, "Status"), CellValue("NOT_FOUND"));
}

TEST(SingleCheck, UnreachableServiceStillGivesItsRow) {
    EngineOptions options;
    VirtualClock clock;
    options.hooks = clock.hooks();
    options.api_url = "http://127.0.0.1:1/api/PlatitorTvaRest/v9/tva";  // nothing listens on port 1
    // A numeric cell of 456.0 keeps "456.0" as its original but is looked up as the integer 456.
    const ResultTable table = single_check(CellValue(456.0), options);
    EXPECT_EQ(table.columns().size(), 3u);
    EXPECT_EQ(table.cell(0, "CIF_Original"), CellValue("456.0"));
    EXPECT_EQ(table.cell(0, "CIF_Curat"), CellValue(456));
    const std::string status = text_form(table.cell(0, "Status"));
    EXPECT_TRUE(status.starts_with("EROARE_FINALA: ConnectionError: ")) << status;
    // Waits fall only between attempts, so nine attempts make eight sleeps. They go through the
    // virtual clock's hooks, which record them.
    EXPECT_EQ(clock.sleeps().size(), 8u);  // nine attempts
}

TEST(SingleCheck, ReplyOfTheWrongShapePassesThrough) {
    Rig rig;
    // The status is 200 and the body is valid JSON, but it is an array with no result in it. That
    // raises ReplyShapeError instead of giving a row with an error status.
    rig.service.push_reply({200, "[]", {}});
    EXPECT_THROW(single_check(CellValue("123"), rig.options), ReplyShapeError);
}

}  // namespace
}  // namespace anaf::test
