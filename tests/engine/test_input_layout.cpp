// SPDX-License-Identifier: MIT
// Where the codes of a list are: the sheet, the column, whether row 1 is a header, and
// whether row 1 itself looks like a code that is left unchecked.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "scratch_dir.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using Codes = std::vector<CellValue>;

// 14399840 and 18547290 pass the check digit; 123 does not.
const std::vector<fixtures::Row> HEADERLESS{{14399840, "Firma A"}, {"RO 18547290", "Firma B"}};
// The codes are in column B, one as text and one as a number, so reading the default first column
// would return company names.
const std::vector<fixtures::Row> TWO_COLUMNS{
    {"Denumire", "Cod fiscal"}, {"Firma A", "RO 14399840"}, {"Firma B", 123}};

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned. Binary mode keeps each \n a single byte on Windows too.
fs::path write_csv(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Two sheets: "Clienți" holds codes in A, "Furnizori" in column B under "CUI".
fs::path write_two_sheets(const fs::path& path) {
    // An inlineStr cell carries its text itself, so no shared string table is needed. The text is
    // inserted unescaped and must not contain & or <.
    const auto inline_text = [](const char* ref, const char* text) {
        return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    fixtures::XlsxParts parts;
    parts.sheets = {
        fixtures::sheet_xml("<row r=\"1\">" + inline_text("A1", "CIF") + "</row><row r=\"2\">" +
                            inline_text("A2", "RO 1") + "</row>"),
        fixtures::sheet_xml("<row r=\"1\">" + inline_text("A1", "Nume") + inline_text("B1", "CUI") +
                            "</row><row r=\"2\">" + inline_text("A2", "X") +
                            inline_text("B2", "RO 2") + "</row>")};
    auto entries = fixtures::xlsx_entries(parts);
    // The fixture names its sheets Sheet1 and Sheet2, so the real names are patched into the
    // workbook part before zipping. The 13 is the length of name="Sheet1" with its quotes. If the
    // fixture's naming changes, find returns npos and replace throws, so the mismatch cannot go
    // unnoticed.
    for (auto& [name, bytes] : entries) {
        if (name == "xl/workbook.xml") {
            bytes.replace(bytes.find("name=\"Sheet1\""), 13, "name=\"Clienți\"");
            bytes.replace(bytes.find("name=\"Sheet2\""), 13, "name=\"Furnizori\"");
        }
    }
    fixtures::write_zip(path, entries);
    return path;
}

// InputLayout holds the sheet, the column and whether row 1 is a header; left at its defaults it
// means the first sheet, the first column and a header. Row 1 then goes to header_cell and not to
// codes. Without a header row it becomes the first code, whatever it holds: column B of the CSV
// gives "CUI" and then "RO 5".
TEST(ReadInputCodes, TakesTheSheetColumnAndHeaderTheUserNames) {
    struct Case {
        const char* name;
        // Called inside the loop with that case's own directory, which is why the cases can share
        // the name a.xlsx.
        std::function<fs::path(const fs::path& dir)> make;
        InputLayout layout;
        Codes codes;
        // Expected to be empty when the layout says there is no header row.
        CellValue header_cell;
    } cases[] = {
        {"row 1 is a header by default, even when it holds a code",
         [](const fs::path& d) {
             fixtures::write_rows_workbook(d / "a.xlsx", HEADERLESS);
             return d / "a.xlsx";
         },
         InputLayout{},
         {"RO 18547290"},
         14399840},
        {"--no-header: row 1 is data",
         [](const fs::path& d) {
             // The same workbook as in the case before: 14399840 moves from header_cell to the
             // front of codes, so no code is lost or read twice.
             fixtures::write_rows_workbook(d / "a.xlsx", HEADERLESS);
             return d / "a.xlsx";
         },
         InputLayout{"", "", false},
         {14399840, "RO 18547290"},
         {}},
        {"a column by its letter",
         [](const fs::path& d) {
             fixtures::write_rows_workbook(d / "a.xlsx", TWO_COLUMNS);
             return d / "a.xlsx";
         },
         InputLayout{"", "b", true},
         {"RO 14399840", 123},
         "Cod fiscal"},
        {"a column by row 1's text, without regard to case and diacritics",
         [](const fs::path& d) {
             // The spaces around the name are ignored as well: " COD FISCAL " finds "Cod fiscal",
             // and header_cell still gives the text as the file has it.
             fixtures::write_rows_workbook(d / "a.xlsx", TWO_COLUMNS);
             return d / "a.xlsx";
         },
         InputLayout{"", " COD FISCAL ", true},
         {"RO 14399840", 123},
         "Cod fiscal"},
        {"a sheet by its name, and a column in it",
         [](const fs::path& d) { return write_two_sheets(d / "a.xlsx"); },
         InputLayout{"Furnizori", "CUI", true},
         {"RO 2"},
         "CUI"},
        {"the first sheet when none is named",
         [](const fs::path& d) { return write_two_sheets(d / "a.xlsx"); },
         InputLayout{},
         {"RO 1"},
         "CIF"},
        {"a CSV column by its header, without a header row",
         [](const fs::path& d) { return write_csv(d / "a.csv", "Nume;CUI\nX;RO 5\n"); },
         InputLayout{"", "B", false},
         {"CUI", "RO 5"},
         {}},
        {"a legacy .xls keeps its row 1 apart",
         [](const fs::path& d) {
             // The old format is read by the same rules for row 1 as .xlsx, so the expected values
             // equal those of the first case.
             fixtures::write_xls(d / "a.xls", HEADERLESS);
             return d / "a.xls";
         },
         InputLayout{},
         {"RO 18547290"},
         14399840},
        {"a legacy .xls without a header row",
         [](const fs::path& d) {
             fixtures::write_xls(d / "a.xls", HEADERLESS);
             return d / "a.xls";
         },
         InputLayout{"", "", false},
         {14399840, "RO 18547290"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const InputCodes read = read_input_codes(c.make(dir.path()), c.layout);
        EXPECT_EQ(read.codes, c.codes);
        EXPECT_EQ(read.header_cell, c.header_cell);
    }
}

// The messages tell two failures apart. "Cod 2" is neither a column letter nor a header, so the
// column does not exist; "C" is a valid letter, but Furnizori has cells in A and B alone, so the
// column holds no code. An unknown sheet is answered with the names the workbook does have, and a
// CSV file accepts no sheet name.
TEST(ReadInputCodes, NamesTheSheetOrColumnItCannotFind) {
    // The files are written once and shared, since the cases below only read them.
    test::ScratchDir dir;
    const fs::path book = write_two_sheets(dir / "a.xlsx");
    const fs::path csv = write_csv(dir / "a.csv", "CUI\nRO 5\n");
    fixtures::write_xls(dir / "a.xls", HEADERLESS);
    struct Case {
        fs::path file;
        InputLayout layout;
        const char* message;
    } cases[] = {
        {book, InputLayout{"Parteneri", "", true},
         "Foaia «Parteneri» nu există în registru (foile lui: «Clienți», «Furnizori»)."},
        {book, InputLayout{"Clienți", "Cod fiscal", true},
         "Coloana «Cod fiscal» nu există în fișier."},
        {book, InputLayout{"", "Cod 2", true}, "Coloana «Cod 2» nu există în fișier."},
        {book, InputLayout{"Furnizori", "C", true}, "Coloana «C» nu conține niciun cod."},
        {csv, InputLayout{"Foaie1", "", true},
         "Un fișier CSV are o singură foaie: foaia «Foaie1» nu există în el."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            read_input_codes(c.file, c.layout);
            ADD_FAILURE() << "no error";
        } catch (const LayoutError& e) {
            // The whole text is compared, so the name must be quoted back as the user typed it. An
            // exception of another type is not caught here and ends the test.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // An .xls is read only as it always was; choosing is refused with the way out.
    EXPECT_THROW(read_input_codes(dir / "a.xls", InputLayout{"", "B", true}), InputError);
}

// A code is returned trimmed but otherwise as written, so " RO 14399840 " gives "RO 14399840" with
// its prefix. Digits alone are not enough: for 123 the check digit would have to be (1*3 + 2*2) *
// 10 mod 11 = 4, not 3. A heading with a year fails in the same way, as 2024 would need (2*5 + 0*3
// + 2*2) * 10 mod 11 = 8 as its last digit.
TEST(ReadInputCodes, RowOneSpeaksOfItselfOnlyWhenItReadsAsAValidCode) {
    struct Case {
        CellValue cell;
        std::optional<std::string> code;
    } cases[] = {
        {14399840, "14399840"}, {" RO 14399840 ", "RO 14399840"},  {"RO14399840", "RO14399840"},
        {123, std::nullopt},  // fails the check digit
        {"CUI", std::nullopt},  {"Cod fiscal 2024", std::nullopt}, {CellValue(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text_form(c.cell));
        EXPECT_EQ(header_row_code(c.cell), c.code);
    }
}

}  // namespace
}  // namespace anaf
