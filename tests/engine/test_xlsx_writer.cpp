// SPDX-License-Identifier: MIT
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/errors.h>
#include <anaf/result_table.h>
#include <anaf/workbook.h>

#include "scratch_dir.h"
#include "sheet_xml.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Builds a row from name and value pairs. They are set in the order given, which matters where the
// row is the first of a table and so decides which column gets which letter.
ResultRow make_row(std::vector<std::pair<std::string, CellValue>> cells) {
    ResultRow row;
    for (auto& [name, value] : cells) {
        row.set(ColumnName(name), std::move(value));
    }
    return row;
}

// Takes the column from 0 and the row from 1, as the sheet counts them: cell_ref(0, 3) is "A3".
// With a single letter it reaches column Z, index 25, and no further.
std::string cell_ref(int column, std::size_t row) {
    std::string ref(1, static_cast<char>('A' + column));
    ref += std::to_string(row);
    return ref;
}

// Writes one row per case and looks at the raw sheet XML rather than going through the reader, so
// that a mistake shared by writer and reader cannot hide.
TEST(WriteWorkbook, CellsKeepTheirKinds) {
    struct Case {
        std::optional<CellValue> value;   // nullopt: the row has no cell in that column
        std::optional<std::string> type;  // nullopt: no cell written at all
        std::string text;
    };
    // The kind comes from the value and not from how its text looks: "0012" and "123" stay texts,
    // and "=1+2" must not become a formula. A decimal with no fraction is written without a point,
    // 456.0 as 456.
    const std::vector<Case> cases = {
        {CellValue(123), "", "123"},
        {CellValue(std::int64_t{-4200000000}), "", "-4200000000"},
        {CellValue(45.5), "", "45.5"},
        {CellValue(456.0), "", "456"},
        {CellValue(true), "b", "1"},
        {CellValue(false), "b", "0"},
        {CellValue("0012"), "inlineStr", "0012"},
        {CellValue("123"), "inlineStr", "123"},
        {CellValue("=1+2"), "inlineStr", "=1+2"},
        {CellValue("Bucureș & <Ilfov>"), "inlineStr", "Bucureș & <Ilfov>"},
        {CellValue(""), std::nullopt, ""},
        {CellValue(), std::nullopt, ""},
        {std::nullopt, std::nullopt, ""},
    };
    std::vector<ResultRow> rows;
    for (const Case& c : cases) {
        // The filled Nume column keeps a row in the sheet even when its Valoare cell is missing.
        ResultRow row = make_row({{"Nume", "x"}});
        if (c.value) {
            row.set("Valoare", *c.value);
        }
        rows.push_back(std::move(row));
    }
    // The first row fixes the column order: Valoare in A, Nume in B.
    rows.insert(rows.begin(), make_row({{"Valoare", "antet"}, {"Nume", "x"}}));
    ScratchDir dir;
    write_workbook(ResultTable::from_rows(std::move(rows)), dir / "out.xlsx");

    const auto sheet = test::read_written_sheet(dir / "out.xlsx");
    EXPECT_EQ(sheet.cells.at("A1").value, "Valoare");
    EXPECT_EQ(sheet.cells.at("A1").type, "inlineStr");
    EXPECT_EQ(sheet.cells.at("B1").value, "Nume");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Row 1 is the header and row 2 the inserted antet row, so case 0 stands in A3.
        const std::string ref = cell_ref(0, i + 3);
        SCOPED_TRACE(ref);
        const auto it = sheet.cells.find(ref);
        if (!cases[i].type) {
            EXPECT_EQ(it, sheet.cells.end());
            continue;
        }
        ASSERT_NE(it, sheet.cells.end());
        EXPECT_EQ(it->second.type, *cases[i].type);
        EXPECT_EQ(it->second.value, cases[i].text);
        EXPECT_FALSE(it->second.has_formula);
    }
}

TEST(WriteWorkbook, TextsAreWrittenSoThatSpreadsheetsOpenThemUnchanged) {
    // A cell holds at most 32,767 characters, so this text has to be cut.
    const std::string long_text(40000, 'a');
    struct Case {
        std::string text;
        std::string written;
    };
    // Control characters and U+FFFF become _xHHHH_. A text that already looks like such an escape
    // gets its underscore escaped, while _x00G1_ and _x12_ do not fit the pattern and stay. Bytes
    // that are not valid UTF-8 turn into U+FFFD one by one, so the three-byte surrogate gives
    // three. In the last case the escape needs 7 characters and 32764 + 7 is 32771, over the
    // limit; it is dropped whole, not cut in the middle.
    const std::vector<Case> cases = {
        {"RO\x0B"
         "123",
         "RO_x000B_123"},
        {std::string("a\0b", 3), "a_x0000_b"},
        {"a\tb\nc\rd", "a\tb\nc_x000D_d"},
        {"_x0041_", "_x005F_x0041_"},
        {"x_x00e9_y", "x_x005F_x00e9_y"},
        {"_x00G1_ and _x12_", "_x00G1_ and _x12_"},
        {"\xEF\xBF\xBF", "_xFFFF_"},
        {"Bucure\xFF"
         "ti",
         "Bucure\xEF\xBF\xBDti"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Ștefan cel Mare", "Ștefan cel Mare"},
        {long_text, std::string(32767, 'a')},
        {std::string(32764, 'a') + "\x01", std::string(32764, 'a')},
    };
    std::vector<ResultRow> rows;
    for (const Case& c : cases) {
        // The column name carries a control character too, because header cells must go through
        // the same escaping as the data.
        rows.push_back(make_row({{"Text\x01", c.text}}));
    }
    ScratchDir dir;
    write_workbook(ResultTable::from_rows(std::move(rows)), dir / "out.xlsx");

    // Throws unless the worksheet is well-formed XML.
    const auto sheet = test::read_written_sheet(dir / "out.xlsx");
    EXPECT_EQ(sheet.cells.at("A1").value, "Text_x0001_");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sheet.cells.at(cell_ref(0, i + 2)).value, cases[i].written);
    }
}

TEST(WriteWorkbook, TableWithoutColumnsGivesOneSheetWithoutCells) {
    // Three ways to have no columns: no rows, rows without cells, and a selection that leaves out
    // the one column there was. The last two still have rows, which must not show up as empty row
    // elements.
    const std::vector<ResultTable> tables = {
        ResultTable(),
        ResultTable::from_rows({ResultRow(), ResultRow()}),
        ResultTable::from_rows({make_row({{"CIF", 1}})}).select({}),
    };
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(i);
        ScratchDir dir;
        write_workbook(tables[i], dir / "gol.xlsx");
        const auto sheet = test::read_written_sheet(dir / "gol.xlsx");
        EXPECT_TRUE(sheet.cells.empty());
        EXPECT_EQ(std::count(sheet.element_names.begin(), sheet.element_names.end(), "row"), 0);
        // The sheet parser serves here as a plain XML element counter. The workbook must still
        // list one sheet, since Excel does not open a workbook without any.
        const auto workbook =
            test::parse_sheet_xml(*test::zip_entry(dir / "gol.xlsx", "xl/workbook.xml"));
        EXPECT_EQ(std::count(workbook.element_names.begin(), workbook.element_names.end(), "sheet"),
                  1);
    }
}

TEST(WriteWorkbook, HeaderIsBoldFrozenAndFilteredWithReadableWidths) {
    std::vector<ResultRow> rows;
    for (int i = 0; i < 3; ++i) {
        rows.push_back(
            make_row({{"CIF", i}, {"Denumire", std::string(100, 'D')}, {"Status", "OK"}}));
    }
    ScratchDir dir;
    write_workbook(ResultTable::from_rows(std::move(rows)), dir / "out.xlsx");

    const auto sheet = test::read_written_sheet(dir / "out.xlsx");
    const auto& pane = sheet.first_attributes.at("pane");
    EXPECT_EQ(pane.at("ySplit"), "1");
    EXPECT_EQ(pane.at("state"), "frozen");
    // The filter spans the header and the three data rows, rows 1 to 4, over the three columns.
    EXPECT_EQ(sheet.first_attributes.at("autoFilter").at("ref"), "A1:C4");
    const auto styles = test::zip_entry(dir / "out.xlsx", "xl/styles.xml");
    ASSERT_TRUE(styles);
    EXPECT_NE(styles->find("<b/>"), std::string::npos);
    // A bold font in the styles does not say who uses it; the header's style differing from the
    // data's shows that the two are formatted apart.
    EXPECT_NE(sheet.cells.at("A1").style, sheet.cells.at("A2").style);

    // One <col> per column: CIF short (the minimum), Denumire long (the maximum).
    std::vector<double> widths;
    const auto cols = test::zip_entry(dir / "out.xlsx", "xl/worksheets/sheet1.xml");
    // The space in the search text keeps the enclosing cols element from matching.
    for (std::size_t at = cols->find("<col "); at != std::string::npos;
         at = cols->find("<col ", at + 1)) {
        // The 7 skips width=" so that the number starts right there. The search is case-sensitive
        // and so passes over a customWidth attribute.
        const std::size_t w = cols->find("width=\"", at) + 7;
        widths.push_back(std::stod(cols->substr(w, cols->find('"', w) - w)));
    }
    ASSERT_EQ(widths.size(), 3u);
    // The 100 letters of Denumire would ask for far more than 60, and CIF for less than 8, so
    // these two show the clamping at both ends. Status has to fall between them. The tolerance of
    // 1 leaves room for padding in the stored width.
    EXPECT_NEAR(widths[0], 8.0, 1.0);
    EXPECT_NEAR(widths[1], 60.0, 1.0);
    EXPECT_GT(widths[2], 8.0 - 1.0);
    EXPECT_LT(widths[2], 20.0);
}

TEST(WriteWorkbook, ReplacesAnExistingFileAndLeavesNothingElse) {
    ScratchDir dir;
    test::write_bytes(dir / "out.xlsx", "not a workbook");
    write_workbook(ResultTable::from_rows({make_row({{"Status", "OK"}})}), dir / "out.xlsx");
    EXPECT_EQ(test::read_written_sheet(dir / "out.xlsx").cells.at("A2").value, "OK");
    // The old content is gone and no temporary or backup file stays beside the new one.
    EXPECT_EQ(dir.listing(), std::set<std::string>{"out.xlsx"});
}

TEST(WriteWorkbook, RelativePathLandsInTheCurrentDirectory) {
    ScratchDir dir;
    test::CurrentDirGuard cwd(dir.path());
    // A bare file name has an empty parent path; the writer must take that as the current
    // directory and not as a missing folder.
    write_workbook(ResultTable::from_rows({make_row({{"Status", "OK"}})}), "rel.xlsx");
    EXPECT_EQ(dir.listing(), std::set<std::string>{"rel.xlsx"});
}

TEST(SameFile, ComparesTheFileNotItsName) {
    ScratchDir dir;
    test::write_bytes(dir / "a.xlsx", "a");
    test::write_bytes(dir / "b.xlsx", "a");
    // The folder has to exist for sub/../a.xlsx to resolve, since POSIX systems look up sub before
    // going back up.
    fs::create_directory(dir / "sub");
    test::CurrentDirGuard cwd(dir.path());
    EXPECT_TRUE(same_file("a.xlsx", dir / "a.xlsx"));
    EXPECT_TRUE(same_file("sub/../a.xlsx", "./a.xlsx"));
    EXPECT_FALSE(same_file("a.xlsx", "b.xlsx")) << "same bytes, another file";
    EXPECT_FALSE(same_file("a.xlsx", "missing.xlsx"));
    EXPECT_FALSE(same_file("missing.xlsx", "missing.xlsx")) << "nothing there to lose";
#ifndef _WIN32
    fs::create_hard_link("a.xlsx", "link.xlsx");
    // The link's target is absolute because a relative one would be looked up from sub, where
    // there is no a.xlsx.
    fs::create_symlink(dir / "a.xlsx", "sub/alias.xlsx");
    EXPECT_TRUE(same_file("link.xlsx", "a.xlsx"));
    EXPECT_TRUE(same_file("sub/alias.xlsx", "a.xlsx"));
#endif
}

// A failed write leaves whatever was at the path byte for byte, and no temporary file.
TEST(WriteWorkbook, FailedWriteKeepsTheOldFile) {
#ifdef _WIN32
    const bool root = false;
#else
    const bool root = ::geteuid() == 0;
#endif
    const ResultTable small = ResultTable::from_rows({make_row({{"CIF", 1}})});
    // With the header this is one row more than the 1,048,576 a sheet holds. The block repeats a
    // pointer to a single shared row, which keeps a million rows cheap.
    RowBlock many(1048576, std::make_shared<const ResultRow>(make_row({{"CIF", 1}})));
    const ResultTable too_tall = ResultTable::from_row_ptrs(std::move(many));
    struct Case {
        std::string name;
        bool needs_non_root;
        std::string kind;
        // Runs after old.xlsx has been written, so it may change that file's permissions or return
        // its path as the target.
        std::function<fs::path(const ScratchDir&)> prepare;  // returns the path to write
        const ResultTable* table;
        std::string cause = {};  // the Romanian words for the system's refusal
    };
    const std::vector<Case> cases = {
        {"missing folder", false, "FileNotFoundError",
         [](const ScratchDir& d) { return d / "lipsa" / "out.xlsx"; }, &small,
         "dosarul sau fișierul nu există"},
        {"directory at the path", false, "PermissionError",
         [](const ScratchDir& d) {
             fs::create_directory(d / "out.xlsx");
             // With a file inside, the directory cannot be removed by a plain fs::remove, as an
             // empty one could.
             test::write_bytes(d / "out.xlsx" / "inside.txt", "keep");
             return d / "out.xlsx";
         },
         &small, "în locul fișierului este un dosar"},
        {"more rows than a sheet holds", false, "WorkbookError",
         [](const ScratchDir& d) { return d / "old.xlsx"; }, &too_tall},
        {"read-only file", true, "PermissionError",
         [](const ScratchDir& d) {
             // On POSIX, renaming over a file needs write permission on the folder alone, so a
             // writer that just renames its temporary file would replace this one. The case
             // demands a refusal because of the file's own permissions.
             fs::permissions(d / "old.xlsx", fs::perms::owner_read);
             return d / "old.xlsx";
         },
         &small, "nu există permisiunea"},
#ifndef _WIN32  // a folder's read-only mark does not keep Windows from writing in it
        {"read-only folder", true, "PermissionError",
         [](const ScratchDir& d) {
             // Read and execute still allow the folder to be listed and old.xlsx to be read for
             // the checks below, but no new file can be created in it.
             fs::permissions(d.path(), fs::perms::owner_read | fs::perms::owner_exec);
             return d / "old.xlsx";
         },
         &small},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_non_root && root) {
            continue;  // root writes through permission bits
        }
        ScratchDir dir;
        test::write_bytes(dir / "old.xlsx", "the previous workbook");
        const fs::path target = c.prepare(dir);
        // Taken after prepare, which may itself add entries such as the directory out.xlsx.
        const auto before = dir.listing();
        try {
            write_workbook(*c.table, target);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind_name(), c.kind) << e.what();
            const std::string said = e.what();
            // For cases that give no cause the search is for an empty string, which is found at
            // once, so just the kind is checked there.
            EXPECT_NE(said.find(c.cause), std::string::npos) << said;
            // The system's own English wording must not reach the message; the Romanian cause
            // replaces it.
            for (const char* english : {"No such", "Permission denied", "Is a directory"}) {
                EXPECT_EQ(said.find(english), std::string::npos) << said;
            }
        }
        EXPECT_EQ(dir.listing(), before);
        EXPECT_EQ(test::read_bytes(dir / "old.xlsx"), "the previous workbook");
        // A missing folder is reported, not created along the way.
        EXPECT_FALSE(fs::exists(dir / "lipsa"));
    }
    if (root) {
        GTEST_LOG_(INFO) << "read-only cases skipped: running as root";
    }
}

// The longest names a folder takes (255 bytes) stay writable: the temporary file beside the
// target must not need a longer one.
TEST(WriteWorkbook, LongestLegalNamesAreWritten) {
    ScratchDir dir;
    std::string romanian;
    // Ends at 246 bytes, 123 letters. With the added a and .xlsx that makes 252 bytes, while the
    // other name is 250 + 5 = 255, exactly the limit. A temporary name cut from the Romanian one
    // at a fixed byte count could split a letter.
    while (romanian.size() < 245) {
        romanian += "ș";  // two bytes each
    }
    const ResultTable table = ResultTable::from_rows({make_row({{"Status", "OK"}})});
    for (const std::string& stem : {std::string(250, 'a'), romanian + "a"}) {
        const std::string name = stem + ".xlsx";
        ASSERT_LE(name.size(), 255u);
        // Going through u8string tells the path that the bytes are UTF-8; on Windows a narrow
        // string would be read in the active code page and ș would come out wrong.
        const fs::path target = dir / fs::path(std::u8string(name.begin(), name.end()));
        write_workbook(table, target);
        EXPECT_EQ(test::read_written_sheet(target).cells.at("A2").value, "OK");
    }
    EXPECT_EQ(dir.listing().size(), 2u);  // no temporary file left
}

TEST(WriteWorkbook, RoundTripThroughTheReader) {
    // Column A as the reader sees it; the other column keeps the blank row a data row.
    const std::vector<CellValue> codes = {
        CellValue("0012"),
        CellValue(123),
        CellValue(45.5),
        CellValue(),
        CellValue("=1+2"),
        CellValue("RO 456 ș"),
        CellValue(""),
        CellValue("_x0041_"),
        CellValue("a\x0B"
                  "b"),
        CellValue("linia 1\r\nlinia 2"),
    };
    std::vector<ResultRow> rows;
    for (const CellValue& code : codes) {
        rows.push_back(make_row({{"Cod", code}, {"Nume", "n"}}));
    }
    ScratchDir dir;
    write_workbook(ResultTable::from_rows(std::move(rows)), dir / "rt.xlsx");

    // The escaped texts return as they were: _x0041_ is written as _x005F_x0041_ and decoded once,
    // and the carriage return survives because it is stored as _x000D_, where XML parsing would
    // have turned a raw CR LF into LF. The texts in the column also keep 123 whole next to 45.5
    // and a blank.
    const std::vector<CellValue> expected = {
        CellValue("0012"),
        CellValue(123),
        CellValue(45.5),
        CellValue(),
        CellValue("=1+2"),
        CellValue("RO 456 ș"),
        CellValue(),
        CellValue("_x0041_"),
        CellValue("a\x0B"
                  "b"),
        CellValue("linia 1\r\nlinia 2"),
    };
    EXPECT_EQ(read_input_workbook(dir / "rt.xlsx"), expected);
}

}  // namespace
}  // namespace anaf
