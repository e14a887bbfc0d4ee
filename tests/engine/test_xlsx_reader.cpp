// SPDX-License-Identifier: MIT
// Reading input workbooks: cell kinds, which sheet and which rows, the number rule, .xls.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "process_memory.h"
#include "scratch_dir.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using fixtures::Row;
using fixtures::XlsxParts;
using Codes = std::vector<CellValue>;

// Failure output for a list of codes, with the kind before the text so that a whole 123 and a
// decimal 123.0 can be told apart. The variant's index picks the word, so kinds must stay in the
// order of CellValue's alternatives; a new alternative needs its word here or the lookup runs past
// the table.
std::string describe(const Codes& codes) {
    static const char* kinds[] = {"empty", "bool", "int", "double", "text"};
    std::string out;
    for (const auto& c : codes) {
        out += std::string(kinds[c.storage().index()]) + ":" + text_form(c) + " | ";
    }
    return out;
}

// Writes a hand-made package, after replacing `from` by `to` in one of its parts.
struct Edit {
    // part is the entry's path inside the package. from has to occur in it, and its first
    // occurrence is the one replaced; an empty to deletes the text.
    std::string part, from, to;
};
// Builds the entries in memory, edits them, then zips them. Edits run in order and see the result
// of those before them, so one can remove an element and the next put it back elsewhere. The
// ASSERT macros return from this function, which therefore has to be void; when one fails no
// package is written.
void write_package(const fs::path& path, const XlsxParts& parts,
                   const std::vector<Edit>& edits = {}) {
    auto entries = fixtures::xlsx_entries(parts);
    for (const auto& e : edits) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const auto& entry) { return entry.first == e.part; });
        ASSERT_NE(it, entries.end()) << e.part;
        const auto at = it->second.find(e.from);
        ASSERT_NE(at, std::string::npos) << e.from;
        it->second.replace(at, e.from.size(), e.to);
    }
    fixtures::write_zip(path, entries);
}

// One header row, then the given <row> elements.
std::string with_header(const std::string& rows) {
    // Puts the text CIF in A1 as row 1, so the rows passed in should be numbered from 2.
    return "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>CIF</t></is></c></row>" + rows;
}

// xf 0 general, 1 built-in date (14), 2 custom date-time, 3 built-in time (20),
// 4 custom number with quoted letters, 5 custom date behind a locale and a colour.
const std::string STYLES =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy hh:mm\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00 &quot;zile&quot;\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"[$-418][Blue]d mmmm yyyy\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"20\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/></cellXfs></styleSheet>";

// Day 45306 is 2024-01-15, and the fraction 0.572916… of a day is 13.75 hours, 13:45. The s
// attribute counts within cellXfs; if the xf under cellStyleXfs in STYLES were counted too, s="1"
// would land on the general format and A2 would come out as a number. A8 is a shared string with a
// date style: its type wins and the text stays as it is.
const std::string DATE_ROWS = with_header(
    "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45306</v></c></row>"
    "<row r=\"3\"><c r=\"A3\" s=\"2\"><v>45306.572916666664</v></c></row>"
    "<row r=\"4\"><c r=\"A4\" s=\"3\"><v>0.57291666666666663</v></c></row>"
    "<row r=\"5\"><c r=\"A5\" s=\"4\"><v>123</v></c></row>"
    "<row r=\"6\"><c r=\"A6\" s=\"5\"><v>45306</v></c></row>"
    "<row r=\"7\"><c r=\"A7\" t=\"d\"><v>2024-01-15T13:45:00</v></c></row>"
    "<row r=\"8\"><c r=\"A8\" t=\"s\" s=\"1\"><v>0</v></c></row>");

// make writes the workbook at the path it is given. expected is column A from row 2 down, with an
// empty value for a row that has content in another column alone.
struct KindCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    Codes expected;
};

// Each case writes one workbook and compares the whole list, so a row too many or too few fails as
// surely as a wrong value. The numbers in the expected lists also follow the column-wide rule
// tested in DecidesWholeOrDecimalOverTheWholeColumn, which is why some are written 123 and others
// 7.0.
TEST(ReadInputWorkbook, ReadsEachKindOfCell) {
    const KindCase cases[] = {
        {"written by a library: texts, numbers, booleans, blanks",
         [](const fs::path& p) {
             // The texts in column A make the number rule work cell by cell: 456 stays whole
             // although 12.5 stands in the same column. The two spaces are a text and are not
             // trimmed to an empty cell.
             fixtures::write_rows_workbook(p, {{"Cod", "Nume"},
                                               {"RO 123", "a"},
                                               {456, "b"},
                                               {CellValue(), "c"},
                                               {true, "d"},
                                               {"  ", "e"},
                                               {"Brașov ț", "f"},
                                               {12.5, "g"}});
         },
         {"RO 123", 456, {}, "True", "  ", "Brașov ț", 12.5}},
        {"shared strings: rich runs joined, phonetic runs skipped, escapes undone",
         [](const fs::path& p) {
             // Entry 1 joins its two runs to "RO 123" and leaves out the rPh text. In entry 2
             // _x000D_ becomes a carriage return and _x005F_ an underscore; the x0041_ after it
             // must not be decoded a second time, or the result would end in A. Entry 4 keeps its
             // spaces even without xml:space.
             XlsxParts parts;
             parts.shared_strings =
                 "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                 "<si><t>CIF</t></si>"
                 "<si><r><t>RO</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> 123</t></r>"
                 "<rPh sb=\"0\" eb=\"2\"><t>ロ</t></rPh><phoneticPr fontId=\"1\"/></si>"
                 "<si><t>a_x000D_b_x005F_x0041_</t></si><si><t></t></si><si><t> 7 </t></si>"
                 "</sst>";
             // With t="s" the value is an index into the shared strings, counted from 0: A3 holds
             // 2 and so yields the third entry. B4 has no type, so its 1 is a plain number.
             parts.sheets = {fixtures::sheet_xml(
                 "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                 "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>"
                 "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c></row>"
                 "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>3</v></c><c r=\"B4\"><v>1</v></c></row>"
                 "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>4</v></c></row>")};
             write_package(p, parts);
         },
         {"RO 123", "a\rb_x0041_", {}, " 7 "}},
        {"inline strings and formula results",
         [](const fs::path& p) {
             XlsxParts parts;
             // The reader takes the stored v and does not calculate: A3 gives 123, while A5 has a
             // formula with no v and gives an empty value. B5 and B6 hold results, so rows 5 and 6
             // still count.
             parts.sheets = {fixtures::sheet_xml(with_header(
                 "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><t>RO</t></r><r><t>9</t></r>"
                 "<rPh><t>x</t></rPh></is></c></row>"
                 "<row r=\"3\"><c r=\"A3\"><f>100+23</f><v>123</v></c></row>"
                 "<row r=\"4\"><c r=\"A4\" t=\"str\"><f>\"RO \"&amp;5</f><v>RO 5</v></c></row>"
                 "<row r=\"5\"><c r=\"A5\"><f>1+1</f></c><c r=\"B5\" t=\"str\"><f>B1</f>"
                 "<v>x</v></c></row>"
                 "<row r=\"6\"><c r=\"A6\" t=\"str\"><f>\"\"</f><v></v></c><c r=\"B6\"><v>1</v></c>"
                 "</row>"))};
             write_package(p, parts);
         },
         {"RO9", 123, "RO 5", {}, {}}},
        {"booleans, error values, and a last row held up by an error",
         [](const fs::path& p) {
             XlsxParts parts;
             // An error value in column A reads as empty, yet an error still counts as content of
             // its row. C6 is the one cell in row 6, and because of it the list has a fifth, empty
             // entry.
             parts.sheets = {fixtures::sheet_xml(
                 with_header("<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c></row>"
                             "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>0</v></c></row>"
                             "<row r=\"4\"><c r=\"A4\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>"
                             "<row r=\"5\"><c r=\"A5\"><v>7</v></c></row>"
                             "<row r=\"6\"><c r=\"C6\" t=\"e\"><v>#N/A</v></c></row>"))};
             write_package(p, parts);
         },
         {"True", "False", {}, 7, {}}},
        {"dates and times by style, custom formats, and t=\"d\"",
         [](const fs::path& p) {
             XlsxParts parts;
             parts.shared_strings = fixtures::shared_strings_xml({"15.01.2024"});
             parts.styles = STYLES;
             // A5 has a number format whose letters are inside quotes, so 123 must stay a number.
             // A7 carries an ISO date-time as its value and comes out with a space in place of the
             // T.
             parts.sheets = {fixtures::sheet_xml(DATE_ROWS)};
             write_package(p, parts);
         },
         {"2024-01-15", "2024-01-15 13:45:00", "13:45:00", 123, "2024-01-15", "2024-01-15 13:45:00",
          "15.01.2024"}},
        {"dates in the 1904 date system",
         [](const fs::path& p) {
             XlsxParts parts;
             parts.styles = STYLES;
             parts.date1904 = true;
             // The 1904 system starts 1,462 days after the 1900 one: 43844 + 1462 = 45306, again
             // 2024-01-15. Read without the flag, the date would be four years too early.
             parts.sheets = {fixtures::sheet_xml(
                 with_header("<row r=\"2\"><c r=\"A2\" s=\"1\"><v>43844</v></c></row>"))};
             write_package(p, parts);
         },
         {"2024-01-15"}},
        {"rows and cells without r, blank rows in between",
         [](const fs::path& p) {
             XlsxParts parts;
             // A row or cell without r follows the one before it. Row 3 is absent and A4 is
             // missing, which gives the two empty values between 1 and 7. Rows 6 and 7 have cells
             // but no stored value, so the list ends at row 5. Numbers and blanks with no text
             // among them come out decimal, hence 1.0 and 7.0.
             parts.sheets = {fixtures::sheet_xml(
                 "<row><c t=\"inlineStr\"><is><t>CIF</t></is></c></row>"
                 "<row><c><v>1</v></c><c><v>2</v></c></row>"                   // row 2: A2, B2
                 "<row r=\"4\"><c r=\"B4\"><v>5</v></c><c><v>6</v></c></row>"  // B4, C4
                 "<row><c><v>7</v></c></row>"                                  // row 5
                 "<row r=\"6\" spans=\"1:3\"><c r=\"A6\" s=\"1\"/></row>"      // styled blank
                 "<row r=\"7\"><c r=\"C7\"><f>1+1</f></c></row>")};            // no stored value
             write_package(p, parts);
         },
         {1.0, {}, {}, 7.0}},
        {"prefixed element names",
         [](const fs::path& p) {
             XlsxParts parts;
             // Elements must be matched by local name or namespace, not by the literal tag. The
             // sheet has no row 1 at all: the header is the row numbered 1, not the first one
             // found, so A2 is still a code.
             parts.sheets = {
                 "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                 "main\"><x:sheetData><x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>"
                 "RO 1</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"};
             write_package(p, parts);
         },
         {"RO 1"}},
        {"column A empty, codes in column B",
         [](const fs::path& p) {
             // Codes are taken from column A whatever the headers say. The two rows count because
             // column B is filled, and each gives an empty value.
             fixtures::write_rows_workbook(
                 p, {{CellValue(), "CIF"}, {CellValue(), 123}, {CellValue(), "RO 4"}});
         },
         {{}, {}}},
        {"header row alone", [](const fs::path& p) { fixtures::write_code_workbook(p, {}); }, {}},
        {"nothing at all", [](const fs::path& p) { fixtures::write_rows_workbook(p, {}); }, {}},
        {"header in column B only, codes under no header",
         [](const fs::path& p) {
             // An empty A1 does not move the header down: row 1 is skipped as it stands, and the 5
             // in A2 is the first code.
             fixtures::write_rows_workbook(p, {{CellValue(), "x"}, {5}});
         },
         {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const fs::path path = dir / "in.xlsx";
        c.make(path);
        const Codes codes = read_input_workbook(path);
        EXPECT_EQ(codes, c.expected) << describe(codes);
    }
}

// The two sheets differ in one letter, so the result names the sheet that was read. The edits
// change the workbook part or its relationships and leave the sheet parts alone.
TEST(ReadInputWorkbook, TakesTheFirstSheetInWorkbookOrder) {
    const std::string codes_a = fixtures::sheet_xml(
        with_header("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>A</t></is></c></row>"));
    const std::string codes_b = fixtures::sheet_xml(
        with_header("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>B</t></is></c></row>"));
    const std::string blank = fixtures::sheet_xml("");
    // These paths and the edited snippets have to match what xlsx_entries generates, character for
    // character; otherwise write_package fails its assertion instead of testing the reader.
    const std::string book = "xl/workbook.xml", rels = "xl/_rels/workbook.xml.rels";
    struct Case {
        const char* name;
        std::vector<std::string> sheets;
        std::vector<Edit> edits;
        Codes expected;
    } cases[] = {
        {"a hidden first sheet is still the first",
         {codes_a, codes_b},
         {{book, "name=\"Sheet1\"", "name=\"Sheet1\" state=\"hidden\""}},
         {"A"}},
        {"a blank first sheet hides the codes on the second", {blank, codes_b}, {}, {}},
        {"workbook order, not file order",
         {codes_a, codes_b},
         {{book, "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>", ""},
          {book, "</sheets>", "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"}},
         {"B"}},
        {"an absolute relationship target",
         {codes_a, codes_b},
         {{rels, "Target=\"worksheets/sheet1.xml\"", "Target=\"/xl/worksheets/sheet2.xml\""}},
         {"B"}},
        {"a chart sheet in front is passed over",
         {codes_a, codes_b},
         {{rels, "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"",
           "relationships/chartsheet\" Target=\"worksheets/sheet1.xml\""}},
         {"B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        XlsxParts parts;
        parts.sheets = c.sheets;
        write_package(dir / "in.xlsx", parts, c.edits);
        EXPECT_EQ(read_input_workbook(dir / "in.xlsx"), c.expected);
    }
}

// Without text in the column, numbers come back whole when each is whole, fits 64 bits and no
// counted cell is empty; otherwise the whole column turns decimal. With a text or boolean present,
// each number is judged by itself. So 123, 456 and a blank give 123.0 and 456.0, but adding "RO
// 789" brings 123 and 456 back. 1e19 exceeds 2^63, about 9.22e18, and stays decimal either way.
TEST(ReadInputWorkbook, DecidesWholeOrDecimalOverTheWholeColumn) {
    const CellValue none;
    struct Case {
        const char* name;
        std::vector<Row> rows;
        Codes expected;
    } cases[] = {
        {"only whole numbers", {{"CIF"}, {123}, {456}}, {123, 456}},
        {"an empty code cell beside a name",
         {{"CIF", "Nume"}, {123, "a"}, {456, "b"}, {none, "c"}},
         {123.0, 456.0, none}},
        {"a text among them keeps the numbers whole",
         {{"CIF", "Nume"}, {123, "a"}, {456, "b"}, {none, "c"}, {"RO 789", "d"}},
         {123, 456, none, "RO 789"}},
        {"a fraction", {{"CIF"}, {123}, {45.5}}, {123.0, 45.5}},
        {"a boolean is text", {{"CIF"}, {123}, {none, "x"}, {true}}, {123, none, "True"}},
        {"past 2^63 a whole value stays decimal", {{"CIF"}, {1e19}, {"RO"}}, {1e19, "RO"}},
        {"and makes a column of numbers decimal", {{"CIF"}, {123}, {1e19}}, {123.0, 1e19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        fixtures::write_rows_workbook(dir / "in.xlsx", c.rows);
        const Codes codes = read_input_workbook(dir / "in.xlsx");
        EXPECT_EQ(codes, c.expected) << describe(codes);
        // The same rows as .xls must give the same list: the number rule belongs to the column and
        // not to the file format.
        fixtures::write_xls(dir / "in.xls", c.rows);
        const Codes legacy = read_input_workbook(dir / "in.xls");
        EXPECT_EQ(legacy, c.expected) << ".xls: " << describe(legacy);
    }
}

TEST(ReadInputWorkbook, ReadsLegacyXls) {
    const CellValue none;
    std::vector<Row> many{{"CIF"}};
    Codes many_codes;
    for (int i = 0; i < 600; ++i) {  // past the mini stream: ordinary sectors
        many.push_back({1000 + i});
        many_codes.emplace_back(1000 + i);
    }
    many.push_back({"#N/A"});  // read by our own scan of the stream, as the booleans are
    many.push_back({true});
    // The blank from the error value would turn the 600 numbers decimal if "True" were not there
    // as a text to keep them whole.
    many_codes.insert(many_codes.end(), {none, "True"});
    // Enough texts for a string table of several records, one of them long enough to run
    // on from one record into the next.
    std::vector<Row> texts{{"CIF"}, {std::string(6000, 'x') + "ț"}};
    // The long text has 6,001 characters. Stored at two bytes each, as ț requires, that is 12,002
    // bytes, more than the 8,224 a BIFF8 record can hold.
    Codes text_codes{texts[1][0]};
    for (int i = 0; i < 400; ++i) {
        texts.push_back({"RO " + std::to_string(i) + " Firma Brașov SRL"});
        text_codes.push_back(texts.back()[0]);
    }
    struct Case {
        const char* name;
        std::vector<Row> rows;
        // Cells are named as {row, column}, both from 0 and with the header as row 0. In the first
        // case {5, 0} is therefore the 45306 in A6. Adding a row above it means moving these
        // positions too.
        fixtures::XlsOptions options;
        Codes expected;
    } cases[] = {
        {"plain cells; the last row holds only an error value, in column C",
         {{"CIF", "Nume"},
          {"RO 123", "a"},
          {456, "b"},
          {none, "c"},
          {"Brașov ț", "d"},
          {45306, "date"},
          {45306.5729166667, "date-time"},
          {1234567890123, "past the RK range"},
          {true, "boolean"},
          {"#N/A", "error value"},
          {none, none, "#DIV/0!"}},
         {.date_cells = {{5, 0}, {6, 0}}},
         {"RO 123", 456, none, "Brașov ț", "2024-01-15", "2024-01-15 13:45:00", 1234567890123,
          "True", none, none}},
        {"formulas count as their stored results",
         {{"CIF"}, {123}, {"RO 5"}, {false}, {"#DIV/0!"}, {none}, {none, none, 7}},
         {.formula_cells = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 2}}},
         {123, "RO 5", "False", none, none, none}},
        {"a larger workbook", many, {}, many_codes},
        {"a larger workbook in 4,096-byte sectors", many, {.sector_size = 4096}, many_codes},
        {"a small workbook in 4,096-byte sectors",
         {{"CIF"}, {"RO 9"}},
         {.sector_size = 4096},
         {"RO 9"}},
        {"a string table continued over several records", texts, {}, text_codes},
        {"whole numbers side by side",
         {{"CIF", "a", "b"}, {11, 12, 13}, {"RO 1"}, {21, 22}},
         {},
         {11, "RO 1", 21}},
        {"the 1904 date system",
         {{"CIF"}, {43844}},
         {.date_cells = {{1, 0}}, .date1904 = true},
         {"2024-01-15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        fixtures::write_xls_with(dir / "in.xls", c.rows, c.options);
        const Codes codes = read_input_workbook(dir / "in.xls");
        EXPECT_EQ(codes, c.expected) << describe(codes);
    }
}

TEST(ReadInputWorkbook, NeverChangesTheInputFile) {
    test::ScratchDir dir;
    // Both files are written before the loop, so the listing at the end of a round is the same for
    // either one.
    fixtures::write_code_workbook(dir / "in.xlsx", {"RO 1", 2});
    fixtures::write_xls(dir / "in.xls", {{"CIF"}, {"RO 1"}, {2}});
    for (const char* name : {"in.xlsx", "in.xls"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        const std::string before = test::read_bytes(path);
        // An old time stamp, so that a rewrite within the same second would still show; in
        // whole seconds, which every file system holds as given (Wine keeps microseconds).
        const auto stamp = std::chrono::floor<std::chrono::seconds>(
            fs::file_time_type::clock::now() - std::chrono::hours(24));
        fs::last_write_time(path, stamp);
        // The size check makes sure the file was really read; a reader that returned nothing would
        // pass the comparisons below.
        EXPECT_EQ(read_input_workbook(path).size(), 2u);
        EXPECT_EQ(test::read_bytes(path), before);
        EXPECT_EQ(fs::last_write_time(path), stamp);
        // Catches lock files, extracted parts or other leftovers beside the input.
        EXPECT_EQ(dir.listing(), (std::set<std::string>{"in.xls", "in.xlsx"}));
    }
}

// Sanitizers keep freed memory aside and shadow every byte: no memory figures then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer by a macro, Clang through __has_feature. The inner test stands on
// its own line because a preprocessor without __has_feature could not parse the call, even behind
// a defined() in the same condition.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

TEST(ReadInputWorkbook, StreamsAMillionRowsInBoundedMemory) {
    test::ScratchDir dir;
    // With the header this makes 1,000,001 rows, under the sheet limit of 1,048,576.
    constexpr std::size_t ROWS = 1'000'000;
    // Codes in column A, names in B, a number in C; the last row has only its C cell, about
    // 190 MB of sheet XML in all.
    fixtures::write_generated_workbook(
        dir / "big.xlsx", {"CIF", "Nume", "Nr"}, ROWS, [](std::size_t i) -> Row {
            const CellValue c = double(i);
            // The last row has no code, yet must give one more entry: the length of the list
            // depends on the other columns as well, even when column A is what gets returned.
            if (i + 1 == ROWS) {
                return {CellValue(), CellValue(), c};
            }
            return {"RO " + std::to_string(i), "Firma " + std::to_string(i), c};
        });
    // The order matters: writing the workbook has already raised the process's peak, so it is
    // reset before the baseline is taken. The conditions stop at the first that fails, so a
    // sanitized build does not try the reset.
    const bool measured = !SANITIZED && test::peak_rss_mb() > 0 && test::reset_peak_rss();
    const double before = test::peak_rss_mb();
    const Codes codes = read_input_workbook(dir / "big.xlsx");
    // Fatal, because the lines below index up to ROWS - 1.
    ASSERT_EQ(codes.size(), ROWS);
    EXPECT_EQ(codes[0], CellValue("RO 0"));
    EXPECT_EQ(codes[654321], CellValue("RO 654321"));
    EXPECT_TRUE(codes[ROWS - 1].is_empty());
    // The values are checked before this point, so a build without memory figures still tests the
    // reading itself.
    if (!measured) {
        GTEST_SKIP() << "no meaningful peak-memory figures in this build";
    }
    // Column A alone is about 40 MB of cells; holding the sheet's XML would be far more.
    EXPECT_LT(test::peak_rss_mb() - before, 160.0);  // MB
}

}  // namespace
}  // namespace anaf
