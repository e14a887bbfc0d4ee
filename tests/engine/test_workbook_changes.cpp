// SPDX-License-Identifier: MIT
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/changes.h>
#include <anaf/cif.h>
#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "check/output_row.h"
#include "fake_anaf_service.h"
#include "record/reference_reader.h"
#include "scratch_dir.h"
#include "sheet_xml.h"
#include "workbook/named_columns.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ScratchDir;

// One input row of a result workbook, as a bulk run would have written it.
struct Listed {
    // The code as typed in the input, such as "RO100"; unless the outcome is Invalid, it must be
    // one that clean_cif accepts.
    std::string code;
    enum { Found, NotFound, Failed, Invalid } outcome = Found;
    // Called just for Found rows. Passing {} replaces this default with an empty function, which
    // throws when called, so {} fits the other outcomes alone.
    std::function<void(json&)> edit = [](json&) {};
};

ResultTable result_table(const std::vector<Listed>& list, const std::string& date) {
    std::vector<ResultRow> rows;
    for (const Listed& l : list) {
        if (l.outcome == Listed::Invalid) {
            // Neither a cleaned code nor a service row exists here; leaving the loop early also
            // keeps the dereference of clean_cif below from meeting an empty result.
            rows.push_back(output_row(l.code, std::nullopt, nullptr));
            continue;
        }
        const std::int64_t cui = *clean_cif(CellValue(l.code));
        ResultRow service;
        if (l.outcome == Listed::Found) {
            json r = test::FakeAnafService::company_record(cui, date);
            l.edit(r);
            // Flattened after the edit, so the workbook shows the edited values; the status is not
            // part of the record and is appended separately.
            service = flatten_company(r);
            service.append(COL_STATUS, "OK");
        } else {
            // These rows get no query date. The comparison is still expected to say that 400 was
            // checked on 2026-11-18, so that date cannot come from the code's own row.
            service.append(COL_CIF, cui);
            service.append(COL_STATUS, l.outcome == Listed::NotFound
                                           ? "NOT_FOUND"
                                           : "EROARE_FINALA: HTTPError: Server error 503");
        }
        rows.push_back(output_row(l.code, cui, std::make_shared<const ResultRow>(service)));
    }
    return ResultTable::from_rows(std::move(rows))
        .reorder_first({COL_ORIGINAL, COL_CLEAN, COL_STATUS});
}

// Sets two watched facts, so one code yields two changes: the flag and its date.
void inactive_since_december(json& r) {
    r["stare_inactiv"]["statusInactivi"] = true;
    r["stare_inactiv"]["dataInactivare"] = "2026-12-05";
}

// A Change without its company name, which the tests check separately where it matters.
struct Row {
    std::int64_t cif;
    std::string what, before, after, checked_before, checked_now;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.cif << " " << r.what << ": '" << r.before << "' -> '" << r.after << "' ("
        << r.checked_before << " / " << r.checked_now << ")";
}

std::vector<Row> rows_of(const ChangeList& list) {
    std::vector<Row> rows;
    for (const Change& c : list.changes) {
        rows.push_back({c.cif, c.what, c.before, c.after, c.checked_before, c.checked_now});
    }
    return rows;
}

// Last month's list and today's: one code dropped, one added, one became inactive, one ANAF
// now knows, one unchanged, one without an answer today, one invalid, one listed twice.
struct TwoLists {
    // Must stay the first member: members are initialised in declaration order, and both paths
    // below are built from it.
    ScratchDir dir;
    fs::path earlier = dir / "noiembrie.xlsx";
    fs::path later = dir / "decembrie.xlsx";

    // Both workbooks are on disk once the object exists. "RO100" and "100" clean to the same code,
    // so the earlier list names it twice, yet it must be compared once and show no change.
    TwoLists() {
        write_workbook(result_table({{"RO100"},
                                     {"200"},
                                     {"300"},
                                     {"400", Listed::NotFound},
                                     {"500"},
                                     {"abc", Listed::Invalid},
                                     {"100"}},
                                    "2026-11-18"),
                       earlier);
        write_workbook(result_table({{"600"},
                                     {"200", Listed::Found, inactive_since_december},
                                     {"100"},
                                     {"400"},
                                     {"500", Listed::Failed, {}},
                                     {"abc", Listed::Invalid}},
                                    "2026-12-18"),
                       later);
    }
};

TEST(WorkbookChanges, AddedDroppedAndChangedCodesInListOrder) {
    TwoLists lists;
    const ChangeList list = compare_workbooks(lists.earlier, lists.later);
    // Follows the later list (600, 200, 400) and puts the dropped 300 at the end. A code present
    // on one side has an empty date for the other, and 100 is absent because nothing changed.
    const std::vector<Row> expected = {
        {600, "În listă", "NU", "DA", "", "2026-12-18"},
        {200, "Inactiv", "NU", "DA", "2026-11-18", "2026-12-18"},
        {200, "Data inactivării", "", "2026-12-05", "2026-11-18", "2026-12-18"},
        {400, "Găsit la ANAF", "NU", "DA", "2026-11-18", "2026-12-18"},
        {300, "În listă", "DA", "NU", "2026-11-18", ""},
    };
    EXPECT_EQ(rows_of(list), expected);
    EXPECT_EQ(list.codes_compared, 3u);  // 100, 200 and 400; 500 has no answer today
    EXPECT_EQ(list.changes[0].name, "EXEMPLU 600 S.R.L.");
    EXPECT_EQ(list.changes[3].name, "EXEMPLU 400 S.R.L.");
    // 300 is missing from the later workbook, so its name has to come from the earlier one.
    EXPECT_EQ(list.changes[4].name, "EXEMPLU 300 S.R.L.");
    // 500 got no answer today: it is named, not passed over in silence.
    ASSERT_EQ(list.unanswered.size(), 1u);
    EXPECT_EQ(list.unanswered[0].cif, 500);
    EXPECT_EQ(list.unanswered[0].what, "Fără răspuns acum");
    // Today's row for 500 holds no record, so the name is taken from the earlier answer.
    EXPECT_EQ(list.unanswered[0].name, "EXEMPLU 500 S.R.L.");
    EXPECT_EQ(list.unanswered[0].checked_before, "2026-11-18");
    // 200 has two of the five changes, which leaves four codes: 600, 200, 400 and 300. The
    // unanswered code is counted apart from them.
    EXPECT_EQ(change_summary(list),
              "5 modificări la 4 coduri. 1 cod nu a putut fi comparat (fără răspuns de la ANAF).");
    EXPECT_TRUE(compare_workbooks(lists.later, lists.later).changes.empty());
    // The same gap on the earlier side.
    const ChangeList reversed = compare_workbooks(lists.later, lists.earlier);
    ASSERT_EQ(reversed.unanswered.size(), 1u);
    EXPECT_EQ(reversed.unanswered[0].what, "Fără răspuns anterior");
}

// An older version wrote other columns in another order; what it lacks is not compared.
TEST(WorkbookChanges, OlderColumnOrderIsReadByHeader) {
    ScratchDir dir;
    // Two facts are edited but just the name may be reported, since the earlier workbook is
    // written without the e-Factura column. Treating a missing column as an empty value would
    // produce a false change.
    const auto renamed = [](json& r) {
        r["date_generale"]["denumire"] = "EXEMPLU NOU S.R.L.";
        r["date_generale"]["statusRO_e_Factura"] = false;
    };
    const ResultTable earlier = result_table({{"100"}, {"200"}}, "2026-11-18");
    // Reverse iterators turn the column order around, so reading by fixed position would pick
    // wrong values.
    std::vector<ColumnName> older(earlier.columns().rbegin(), earlier.columns().rend());
    std::erase(older, ColumnName("RO_e_Factura"));
    write_workbook(earlier.select(older), dir / "vechi.xlsx");
    // The codes are also listed in the opposite order, so rows have to be matched by code and not
    // by position.
    write_workbook(result_table({{"200", Listed::Found, renamed}, {"100"}}, "2026-12-18"),
                   dir / "nou.xlsx");

    const ChangeList list = compare_workbooks(dir / "vechi.xlsx", dir / "nou.xlsx");
    const std::vector<Row> expected = {
        {200, "Denumire", "EXEMPLU 200 S.R.L.", "EXEMPLU NOU S.R.L.", "2026-11-18", "2026-12-18"}};
    EXPECT_EQ(rows_of(list), expected);
}

TEST(WorkbookChanges, WorkbooksThatAreNoResultsAreRefused) {
    ScratchDir dir;
    // A valid partner for each bad workbook, so that the exception can be laid to the other
    // argument.
    write_workbook(result_table({{"100"}}, "2026-12-18"), dir / "rezultat.xlsx");
    fixtures::write_code_workbook(dir / "coduri.xlsx", {CellValue("100")});
    // Having the right two headers is not enough: this .xls, given as the later side, is refused
    // too.
    fixtures::write_xls(dir / "vechi.xls", {{CellValue("CIF_Curat"), CellValue("Status")}});
    EXPECT_THROW(compare_workbooks(dir / "coduri.xlsx", dir / "rezultat.xlsx"), InputError);
    EXPECT_THROW(compare_workbooks(dir / "rezultat.xlsx", dir / "vechi.xls"), InputError);
    EXPECT_THROW(compare_workbooks(dir / "lipsa.xlsx", dir / "rezultat.xlsx"), FileNotFoundError);
}

// Makes cells comparable as text. Numbers read from a sheet keep a decimal, so 123 appears as
// "123.0" in the expectations.
std::vector<std::string> texts(const std::vector<CellValue>& cells) {
    std::vector<std::string> out;
    for (const CellValue& c : cells) {
        out.push_back(text_form(c));
    }
    return out;
}

// The whole-sheet reader under the comparison: headers by name (blanks around them ignored),
// shared and inline strings, cells and rows without references, gaps, a faulty cell named.
TEST(NamedColumns, ReadByHeaderFromAHandMadeSheet) {
    ScratchDir dir;
    fixtures::XlsxParts parts;
    // Cells of type "s" refer to these by index: 0 is the Status header, 1 the "OK" below it and 2
    // the name in row 4.
    parts.shared_strings = fixtures::shared_strings_xml({"Status", "OK", "Y S.R.L."});
    // C1 is left out, so column C has no header; the 7 beneath it must not turn up in any result.
    const std::string header =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t> CIF_Curat </t></is></c>"
        "<c r=\"D1\" t=\"str\"><v>Denumire</v></c></row>";
    parts.sheets = {
        fixtures::sheet_xml(header + "<row><c t=\"s\"><v>1</v></c><c><v>123</v></c><c><v>7</v></c>"
                                     "<c t=\"inlineStr\"><is><t>X S.R.L.</t></is></c></row>"
                                     "<row r=\"4\"><c r=\"D4\" t=\"s\"><v>2</v></c></row>")};
    fixtures::write_zip(dir / "mana.xlsx", fixtures::xlsx_entries(parts));

    // The names are asked for in another order than the sheet has them. The empty name must not
    // match the column without a header.
    const auto sheet =
        read_named_columns(dir / "mana.xlsx", {"CIF_Curat", "Status", "Denumire", "Lipsa", ""});
    EXPECT_EQ(sheet.present, (std::vector<bool>{true, true, true, false, false}));
    // The row without a number follows row 1 and so counts as row 2; the next is row 4. Row 3 is
    // missing from the XML but still takes its place, giving three rows.
    ASSERT_EQ(sheet.row_count(), 3u);
    // Cells lie row after row, five to a row in the order asked for, with empty ones for absent
    // columns.
    EXPECT_EQ(texts(sheet.cells), (std::vector<std::string>{"123.0", "OK", "X S.R.L.", "", "",  //
                                                            "", "", "", "", "",                 //
                                                            "", "", "Y S.R.L.", "", ""}));

    parts.sheets = {fixtures::sheet_xml(header + "<row r=\"5\"><c r=\"B5\"><v>1x</v></c></row>")};
    fixtures::write_zip(dir / "stricat.xlsx", fixtures::xlsx_entries(parts));
    // Written as a try block because the message matters as well as the type: it has to name the
    // cell, B5, so a user can find it.
    try {
        read_named_columns(dir / "stricat.xlsx", {"CIF_Curat"});
        ADD_FAILURE() << "a faulty number was read";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("B5"), std::string::npos) << e.what();
    }
}

TEST(ChangeReport, SheetHeaderAndRowsInListOrder) {
    TwoLists lists;
    const fs::path report = lists.dir / "modificari_cif.xlsx";
    write_change_report(compare_workbooks(lists.earlier, lists.later), report);

    // Seven columns; the offsets 7, 14 and r * 7 + 2 below depend on that count.
    const std::vector<std::string_view> header = {"CIF",           "Denumire", "Ce s-a schimbat",
                                                  "Înainte",       "Acum",     "Verificat anterior",
                                                  "Verificat acum"};
    const auto sheet = read_named_columns(report, header);
    EXPECT_EQ(texts(sheet.header), std::vector<std::string>(header.begin(), header.end()));
    // Five changes and then the one unanswered code, which the report lists as a row of its own at
    // the end.
    ASSERT_EQ(sheet.row_count(), 6u);
    // Cells 7 to 13 are the second data row, the first of the two changes for 200. The code is
    // stored as a number, hence "200.0".
    const auto second = texts({sheet.cells.begin() + 7, sheet.cells.begin() + 14});
    EXPECT_EQ(second, (std::vector<std::string>{"200.0", "EXEMPLU 200 S.R.L.", "Inactiv", "NU",
                                                "DA", "2026-11-18", "2026-12-18"}));
    std::vector<std::string> whats;
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
        whats.push_back(text_form(sheet.cells[r * 7 + 2]));
    }
    EXPECT_EQ(whats, (std::vector<std::string>{"În listă", "Inactiv", "Data inactivării",
                                               "Găsit la ANAF", "În listă", "Fără răspuns acum"}));
    // The sheet's name is not among the cells read above, so it is looked up in the workbook part
    // of the zip.
    const auto workbook_xml = test::zip_entry(report, "xl/workbook.xml");
    ASSERT_TRUE(workbook_xml);
    EXPECT_NE(workbook_xml->find("name=\"Modificări\""), std::string::npos);

    // Nothing changed: the header alone.
    write_change_report(ChangeList{}, report);
    // The empty list was written to the same path, so zero rows also shows that the earlier report
    // was replaced.
    const auto empty = read_named_columns(report, header);
    EXPECT_EQ(texts(empty.header), std::vector<std::string>(header.begin(), header.end()));
    EXPECT_EQ(empty.row_count(), 0u);
}

TEST(ChangeReport, SummaryCountsInRomanian) {
    // Codes repeat through i % codes: three changes over two codes get 0, 1, 0. The code count
    // must not exceed the number of changes, or fewer distinct codes would appear, and must not be
    // zero when there are changes.
    const auto list_of = [](std::size_t changes, std::size_t codes) {
        ChangeList list;
        for (std::size_t i = 0; i < changes; ++i) {
            list.changes.push_back({static_cast<std::int64_t>(i % codes), "", "", "", "", "", ""});
        }
        return change_summary(list);
    };
    EXPECT_EQ(change_summary(ChangeList{}), "Nicio modificare față de verificarea anterioară.");
    EXPECT_EQ(list_of(1, 1), "1 modificare la 1 cod.");
    EXPECT_EQ(list_of(3, 2), "3 modificări la 2 coduri.");
    // Romanian puts "de" between a number and its noun from 20 on, but not when the last two
    // digits are 01 to 19. So 20 and 100 take it, while 19 and 101 do not.
    EXPECT_EQ(list_of(20, 19), "20 de modificări la 19 coduri.");
    EXPECT_EQ(list_of(101, 100), "101 modificări la 100 de coduri.");
}

}  // namespace
}  // namespace anaf
