// SPDX-License-Identifier: MIT
// Writes the seed corpora into <folder>/<target>/ (usage: make_fuzz_seeds fuzz/corpus).
// The seeds are checked in; this program says where they came from and remakes them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_anaf_service.h"
#include "workbook_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace fx = anaf::fixtures;
using anaf::CellValue;
using nlohmann::json;

// Makes the target's folder on first use, so callers can pass a path in a folder that is not there
// yet. An existing seed of the same name is overwritten; others in the folder stay.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the newlines and NUL bytes of a seed as they are. The stream is a
    // temporary, so the file is flushed and closed when the statement ends.
    std::ofstream(path, std::ios::binary) << bytes;
}

// One kind byte, then the value's bytes in the host's memory order, which is how a target that
// copies them back with memcpy must find them. An int64_t or a double gives 9 bytes in all.
template <typename T>
std::string raw(char kind, T value) {
    std::string s(1, kind);
    s.append(reinterpret_cast<const char*>(&value), sizeof value);
    return s;
}

void clean_cif_seeds(const fs::path& dir) {
    // The texts start with a NUL kind byte, so each is built with an explicit length: from a plain
    // literal std::string would stop at once and be empty. The length counts bytes, that NUL
    // included, and must change with the text. Two literals are split because an escape would
    // swallow the digits after it: \0 followed by 00 is one octal escape, and \xfe followed by 12
    // one hex escape.
    const std::pair<const char*, std::string> seeds[] = {
        {"text_ro", std::string("\0 RO 123  ", 10)},
        {"text_mixed", std::string("\0abc12 3xyz", 11)},
        {"text_decimal", std::string("\0  123.0  ", 10)},
        {"text_fullwidth", std::string("\0\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93", 10)},
        {"text_nbsp", std::string("\0\xc2\xa0RO 99\xc2\xa0", 10)},
        {"text_long", std::string("\0"
                                  "0001234567890",
                                  14)},
        {"text_invalid_utf8", std::string("\0\xff\xfe"
                                          "12\xe2\x80",
                                          7)},
        {"whole", raw('\2', std::int64_t{-17})},
        {"decimal", raw('\3', 456.0)},
        {"decimal_fraction", raw('\3', 123.45)},
    };
    for (const auto& [name, bytes] : seeds) {
        write(dir / name, bytes);
    }
}

// The separator comes first, so replies can be appended straight to the line of codes or to each
// other. With an empty body, reply(429, "", "0.5") gives "\n====\n429 0.5\n".
std::string reply(int status, const std::string& body, const std::string& retry_after = "") {
    return "\n====\n" + std::to_string(status) + (retry_after.empty() ? "" : " " + retry_after) +
           "\n" + body;
}

void check_batch_seeds(const fs::path& dir) {
    const std::string date = "2024-05-17";
    const json r7 = anaf::test::FakeAnafService::company_record(7, date);
    const json r123 = anaf::test::FakeAnafService::company_record(123, date);
    const json full = {
        {"cod", 200}, {"message", "SUCCESS"}, {"found", {r7, r123}}, {"notFound", {42}}};
    // An explicit json::array(), because an empty brace list does not make an empty JSON array.
    // Code 123 is asked in the seed that uses this but is in neither list.
    const json partial = {{"found", {r7}}, {"notFound", json::array()}};
    // The same codes in other JSON types: a number as text with spaces around it, a number as
    // plain text, and a fraction where a whole code is usual.
    const json text_cui = {{"found", {{{"date_generale", {{"cui", " 123 "}}}}}},
                           {"notFound", {"42", 7.9}}};
    // Asked with "7 42", this answer repeats 7, lists it as both found and not found, and brings
    // in 5 and 123, which were not asked.
    const json unasked = {{"found", {r7, r7, anaf::test::FakeAnafService::company_record(5, date)}},
                          {"notFound", {7, 123, 42}}};
    // Each seed is a line of codes followed by the replies in order. In "reset", the separator
    // takes positions 0 to 5 of the reply, so replace(6, 3, "x") turns the status 200 into x and
    // leaves the body alone.
    const std::pair<const char*, std::string> seeds[] = {
        {"answered", "7 123 42" + reply(200, full.dump())},
        {"retry_after", "7 123 42 7" + reply(429, "", "0.5") + reply(200, full.dump())},
        {"http_date", "7 42" + reply(429, "", "Wed, 21 Oct 2015 07:28:00 GMT") + reply(503, "") +
                          reply(200, full.dump())},
        {"partial", "7 123" + reply(200, partial.dump()) + reply(404, "Not Found")},
        {"text_cui", "123 42 7" + reply(200, text_cui.dump())},
        {"unasked", "7 42" + reply(200, unasked.dump())},
        {"reset", "7" + reply(200, full.dump()).replace(6, 3, "x")},
        {"not_json", "7" + reply(200, "{\"found\": [") + reply(200, "") + reply(500, "")},
        {"not_object", "7" + reply(200, "[1, 2]")},
        {"found_not_list", "7" + reply(200, R"({"found": {"a": 1}, "notFound": "7"})")},
    };
    for (const auto& [name, bytes] : seeds) {
        write(dir / name, bytes);
    }
}

// Text stands beside a whole number and a decimal, the one mix of number kinds that
// check_number_kinds accepts in a column.
const std::vector<CellValue> CODES = {"RO 123", CellValue(456),  CellValue(),
                                      "  007 ", CellValue(12.5), "abc"};

void xlsx_seeds(const fs::path& dir) {
    // The fixture writers get the file path directly, without write(), so the folder is made here
    // first.
    fs::create_directories(dir);
    fx::write_code_workbook(dir / "codes.xlsx", CODES);
    fx::write_code_workbook(dir / "numbers.xlsx", {CellValue(123), CellValue(), CellValue(45)});
    fx::write_rows_workbook(
        dir / "rows.xlsx",
        {{"CIF", "Nume"}, {CellValue(), "fără cod"}, {CellValue(true), CellValue(3.25), "x"}});
    // Covers several ways to store a cell: inline text, shared text, a formula with its stored
    // result, a boolean and a number with a date style. The third row and its cell carry no
    // position, so it follows from row 2, and row 4 is left out.
    fx::write_zip(
        dir / "hand_made.xlsx",
        fx::xlsx_entries(
            {{fx::sheet_xml(
                 R"(<row r="1"><c r="A1" t="inlineStr"><is><t>CIF</t></is></c></row>)"
                 R"(<row r="2"><c r="A2" t="s"><v>0</v></c></row>)"
                 R"(<row><c t="str"><f>A2</f><v>RO 9</v></c></row>)"
                 R"(<row r="5"><c r="A5" t="b"><v>1</v></c><c r="B5" s="1"><v>45000</v></c></row>)")},
             fx::shared_strings_xml({"RO 77"}),
             R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
             R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)"}));
}

// The package of a workbook as the text form that fuzz_xlsx_parts reads.
std::string parts_text(const fx::ZipEntries& entries) {
    std::string out;
    for (const auto& [name, content] : entries) {
        // Mirrors parts_of: the separator goes only between parts, and the first newline of a part
        // ends its name. Content that itself holds a "====" line would be cut into two parts
        // there.
        out += (out.empty() ? "" : "\n====\n") + name + "\n" + content;
    }
    return out;
}

void xlsx_parts_seeds(const fs::path& dir) {
    // The second shared string is split into two runs, "RO " and "12", with a phonetic note that
    // is not part of the text. A4 takes its date format from the second cellXfs entry, and row 5
    // is missing.
    fx::XlsxParts codes{
        {fx::sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                       R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2"><v>3</v></c></row>)"
                       R"(<row r="3"><c r="A3"><v>123</v></c></row>)"
                       R"(<row r="4"><c r="A4" s="1"><v>45000.5</v></c></row>)"
                       R"(<row r="6"><c r="A6" t="e"><v>#N/A</v></c></row>)")},
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<si><t>CIF</t></si><si><r><t>RO </t></r><r><t>12</t></r><rPh><t>x</t></rPh></si></sst>)",
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="dd/mm/yyyy hh:mm"/></numFmts>)"
        R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)",
        true};
    write(dir / "codes", parts_text(fx::xlsx_entries(codes)));
    // The first sheet has no rows; the only value is in the second.
    fx::XlsxParts two_sheets{
        {fx::sheet_xml(""), fx::sheet_xml(R"(<row r="2"><c r="A2"><v>1</v></c></row>)")},
        "",
        "",
        false};
    write(dir / "two_sheets", parts_text(fx::xlsx_entries(two_sheets)));
    fx::XlsxParts dated{
        {fx::sheet_xml(
            R"(<row r="2"><c r="A2" t="d"><v>2024-01-15T13:45:00Z</v></c></row>)"
            R"(<row r="3"><c r="A3" t="inlineStr"><is><t xml:space="preserve"> 8 </t></is></c></row>)")},
        "",
        "",
        false};
    write(dir / "dated", parts_text(fx::xlsx_entries(dated)));
}

void xls_seeds(const fs::path& dir) {
    fs::create_directories(dir);
    fx::write_xls(dir / "codes.xls", {{"CIF", "Nume"},
                                      {"RO 123", "a"},
                                      {CellValue(456), "b"},
                                      {CellValue(), "c"},
                                      {CellValue(45.5), CellValue(true)}});
    fx::write_xls(dir / "dates.xls", {{"CIF"}, {CellValue(45000.25)}, {CellValue(7)}}, {{1, 0}});
}

}  // namespace

// Tables for fuzz_xlsx_writer: a column count, then kind bytes and values. Joined piece by
// piece: GCC 12 takes "a" + b + c for an overlapping copy (a false -Wrestrict).
std::string joined(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const std::string& p : pieces) {
        out += p;
    }
    return out;
}

// The length is one byte and counts UTF-8 bytes, not letters: "Ștefan & <Ilfov>" has 16 characters
// but is stored with length 17. A text must stay within 255 bytes, or the reader would take its
// tail for further cells.
std::string text_cell(const std::string& t) {
    std::string cell = "\4";
    cell += static_cast<char>(t.size());
    cell += t;
    return cell;
}

void xlsx_writer_seeds(const fs::path& dir) {
    // Built by count, since the literal "\0" would convert to an empty string.
    const std::string none(1, '\0');
    // The target uses 1 + byte % 8 columns, so "\2" means three, and cells missing at the end of
    // the last row are read as empty. In "empty_rows", six zeros make two empty rows, "x" with two
    // zeros the third, and the last zero starts a fourth. The target expects three rows back: the
    // trailing empty one is dropped, the leading ones count.
    const std::pair<const char*, std::string> seeds[] = {
        {"kinds", joined({"\6", none, "\1\1", raw('\2', std::int64_t{-4200000000}), raw('\3', 45.5),
                          text_cell("Ștefan & <Ilfov>"), text_cell("0012")})},
        {"escapes",
         joined({"\2", text_cell(std::string("a\0b\r\x0B", 5)), text_cell("_x0041_ _x00"),
                 text_cell("\xFF\xEF\xBF\xBF \xED\xA0\x80"), text_cell(" spațiu\n")})},
        {"non_finite", joined({"\3", raw('\3', 1.0 / 0.0), raw('\3', -0.0), raw('\3', 5e-324),
                               raw('\3', 0.1), raw('\2', INT64_MIN), raw('\2', INT64_MAX)})},
        {"long_text", joined({"\1", "\5\011a", "\5\011\001", text_cell("scurt")})},
        {"empty_rows", joined({"\2", std::string(6, '\0'), text_cell("x"), std::string(3, '\0')})},
    };
    for (const auto& [name, bytes] : seeds) {
        write(dir / name, bytes);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const fs::path root(argv[1]);
    // The folder under the root must carry the name of the target whose input format the seeds
    // follow, as the formats differ.
    clean_cif_seeds(root / "fuzz_clean_cif");
    check_batch_seeds(root / "fuzz_check_batch");
    xlsx_seeds(root / "fuzz_xlsx_reader");
    xlsx_parts_seeds(root / "fuzz_xlsx_parts");
    xls_seeds(root / "fuzz_xls_reader");
    xlsx_writer_seeds(root / "fuzz_xlsx_writer");
    return 0;
}
