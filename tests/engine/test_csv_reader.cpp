// SPDX-License-Identifier: MIT
// CSV and text files through read_input_workbook: quoting, delimiters, character sets, the
// header row, the blank rows at the end, and the files it refuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "scratch_dir.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

using namespace std::string_literals;

// UTF-16LE with its byte order mark, from UTF-16 text.
std::string utf16le(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (const char16_t u : text) {
        // The low byte goes first, so U+021B is written as 1B 02. Each 16-bit unit is handled by
        // itself, which is also right for the halves of a surrogate pair.
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// The cells in a form that tells empty cells apart from texts.
std::vector<std::string> shown(const std::vector<CellValue>& cells) {
    std::vector<std::string> out;
    for (const CellValue& c : cells) {
        // A number cell would show as "<not text>", so an expected "123" also proves that the
        // digits of a text file were left as text.
        out.push_back(c.is_empty() ? "<empty>" : c.is_text() ? c.as_text() : "<not text>");
    }
    return out;
}

// The name is a parameter because the extension can decide how the bytes are read. Exceptions pass
// through to the caller, which the refusal tests depend on.
std::vector<CellValue> read_file(const std::string& name, const std::string& bytes) {
    test::ScratchDir dir;
    test::write_bytes(dir / name, bytes);
    return read_input_workbook(dir / name);
}

// Row 1 is the header and is not among the expected cells. It also settles the delimiter:
// "CIF;Nume;Oraș, județ" has two semicolons and one comma, so the row "1,5;x" yields "1,5". A
// header with no delimiter still lets "123;Firma 9" split at the semicolon. Text after a closing
// quote joins the field, so "12"3 becomes 123. At the end, rows with nothing but delimiters are
// dropped, while a cell of two spaces is content and stays.
TEST(CsvReader, ReadsTheFirstColumnOfEachDataRow) {
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> cells;
    };
    // Some literals are split in two because a hex escape takes in as many hex digits as follow:
    // \xAA written directly before "coal" would swallow the c.
    const std::vector<Case> cases = {
        // What Excel on a Romanian Windows saves as "CSV": Windows-1250, `;`, CRLF.
        {"Windows-1250 with semicolons",
         "CIF;Denumire\r\nRO 14399840;Firm\xE3\r\n\xAA"
         "coal\xE3 7;x\r\n",
         {"RO 14399840", "Şcoală 7"}},
        {"UTF-8 with BOM and RFC 4180 quoting",
         "\xEF\xBB\xBF"
         "CIF,Nume\n\"RO 1,2\",x\n\"a\"\"b\nc\",y\n\"\",z\n"
         "\"12\"3,w\n",
         {"RO 1,2", "a\"b\nc", "<empty>", "123"}},
        {"UTF-8 without BOM, tabs", "CIF\tNume\nRO 5\tȘtiință\nț 6\t\n", {"RO 5", "ț 6"}},
        {"UTF-16 text with tabs",
         utf16le(u"CIF\tNume\r\nRO 123\tx\r\n\u021B 4\t\r\n"),
         {"RO 123", "\u021B 4"}},
        {"header without delimiter", "CIF\n123;Firma 9\n456\n", {"123", "456"}},
        {"the header's most frequent delimiter wins", "CIF;Nume;Oraș, județ\n1,5;x\n", {"1,5"}},
        {"empty code cells stay, blank rows at the end go",
         "CIF;N\n;numai nume\n123;\n  ;\n\n;;\n\r\n",
         {"<empty>", "123", "  "}},
        {"no line end after the last row", "CIF\n1\n2", {"1", "2"}},
        {"old Mac line ends", "CIF\r1\r2\r", {"1", "2"}},
        {"a line break inside quotes in the header", "\"C\nIF\";N\n7;x\n", {"7"}},
        {"a quote inside an unquoted field is a character", "CIF\nRO \"9\"\n", {"RO \"9\""}},
        {"header row alone", "CIF;Denumire\r\n", {}},
        {"empty file", "", {}},
        {"BOM alone", "\xEF\xBB\xBF", {}},
        // Announced as UTF-8 but not: the bad byte becomes U+FFFD, the rest is kept.
        {"damaged UTF-8 after a BOM",
         "\xEF\xBB\xBF"
         "CIF\nRO\xFF 8\n",
         {"RO\uFFFD 8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(read_file("lista.csv", c.bytes)), c.cells);
    }
}

TEST(CsvReader, TheFileNameDecidesOnlyWhenNoWorkbookSignatureDoes) {
    // The extension is matched without regard to case. The same bytes under .dat are refused in
    // the next check.
    EXPECT_EQ(shown(read_file("LISTA.TXT", "CIF\n12\n")), std::vector<std::string>{"12"});
    EXPECT_THROW(read_file("lista.dat", "CIF\n12\n"), InputError);

    test::ScratchDir dir;
    fixtures::write_code_workbook(dir / "de_fapt.csv", {"RO 1", 2});
    const auto cells = read_input_workbook(dir / "de_fapt.csv");
    // Guards the index below, since cells[1] on a shorter vector would be undefined behaviour.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1], CellValue(2));  // read as the workbook it is
}

TEST(CsvReader, RefusesWhatItCannotRead) {
    const std::string damaged = "Fișierul Excel este deteriorat și nu poate fi citit";
    std::string too_many_rows = "CIF\n";
    // With the header this makes 1,048,577 rows, one more than a worksheet's 1,048,576.
    for (int i = 0; i < 1'048'576; ++i) {
        too_many_rows += "1\n";
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::string message_start;
    };
    // The unclosed quote is reported at row 2, where it opens, not at the end of the file. In the
    // NUL case the split literal keeps \0 from joining the 2 as an octal escape, and the s suffix
    // keeps the bytes after the NUL. The long code has 4,194,305 digits, one more than 4 MiB.
    const std::vector<Case> cases = {
        {"a quote never closed", "CIF\n\"RO 1\n2\n3\n",
         damaged + " (ghilimele deschise la rândul 2"},
        {"NUL bytes",
         "CIF\n1\0"
         "2\n"s,
         "Fișierul nu este un tabel text valid (.csv sau .txt)."},
        {"more rows than a worksheet holds", too_many_rows,
         "Fișierul Excel depășește limitele de citire"},
        {"a code longer than a cell holds", "CIF\n" + std::string((4u << 20) + 1, '7') + "\n",
         "Fișierul Excel depășește limitele de citire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_file("lista.csv", c.bytes);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const InputError& e) {
            // rfind from position 0 gives 0 just when the message starts with the expected text,
            // so what follows that start is left open.
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
        }
    }
    too_many_rows.resize(too_many_rows.size() - 2);  // one row fewer: Excel's last row
    // One less than the 1,048,576 rows of the file, because the header row is not returned.
    EXPECT_EQ(read_file("lista.csv", too_many_rows).size(), 1'048'575u);
}

}  // namespace
}  // namespace anaf
