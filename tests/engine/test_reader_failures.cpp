// SPDX-License-Identifier: MIT
// Files that are not readable workbooks, and files the reader may not open.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <functional>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "scratch_dir.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using fixtures::XlsxParts;

// These are compared as the start of the real message. DAMAGED has no closing full stop, so it
// matches whatever detail follows; cases that append a detail to it check that as well.
const std::string NOT_A_WORKBOOK = "Fișierul nu este un registru Excel valid (.xlsx sau .xls).";
const std::string NO_WORKSHEET = "Registrul Excel nu conține nicio foaie de calcul.";
const std::string TOO_LARGE =
    "Fișierul Excel depășește limitele de citire (o parte a registrului este prea mare).";
const std::string DAMAGED = "Fișierul Excel este deteriorat și nu poate fi citit";

XlsxParts one_sheet(const std::string& sheet_data) {
    XlsxParts parts;
    parts.sheets = {fixtures::sheet_xml(sheet_data)};
    return parts;
}

void write_parts(const fs::path& p, const XlsxParts& parts) {
    fixtures::write_zip(p, fixtures::xlsx_entries(parts));
}

// Works on its own copy of the entries and drops each one with that name; a name that is not there
// changes nothing.
fixtures::ZipEntries without(fixtures::ZipEntries entries, const std::string& name) {
    std::erase_if(entries, [&](const auto& e) { return e.first == name; });
    return entries;
}

// A sheet whose XML inflates from a few kilobytes to 64 MiB of blanks.
std::string bomb_sheet() {
    // The usable row comes before the padding, so the part begins like any good sheet and its size
    // alone is what must get it refused.
    return fixtures::sheet_xml("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>" +
                               std::string(64u << 20, ' '));
}

// A workbook whose sheet data is damaged half-way through its compressed bytes.
void write_damaged_deflate(const fs::path& p) {
    std::string rows;
    for (int r = 2; r < 3000; ++r) {
        // The multiplication and remainder scatter the values (row 2 gives 15838, row 13 gives
        // 2944), so the rows do not compress to almost nothing and there are enough bytes to
        // damage below.
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(r * 7919 % 100003) + "</v></c></row>";
    }
    write_parts(p, one_sheet(rows));
    std::string bytes = test::read_bytes(p);
    const auto at = bytes.find("xl/worksheets/sheet1.xml");
    // A failed ASSERT leaves just this helper, not the test that called it. The test would then
    // read the still undamaged workbook and report a second failure.
    ASSERT_NE(at, std::string::npos);
    for (std::size_t i = at + 200; i < at + 260; ++i) {
        // Inverting the bits changes each of the 60 bytes for certain, which writing a fixed value
        // would not. The file keeps its length, so the zip's own offsets still hold.
        bytes[i] = static_cast<char>(~bytes[i]);
    }
    test::write_bytes(p, bytes);
}

// A compound file like a password-protected .xlsx: its one stream is an EncryptedPackage.
void write_encrypted_package(const fs::path& p) {
    fixtures::write_xls(p, {{"CIF"}, {"RO 1"}});
    std::string bytes = test::read_bytes(p);
    // Stream names in a compound file are UTF-16 with a closing zero, so "Workbook" takes (8 + 1)
    // * 2 = 18 bytes. The length is passed because the string would otherwise end at its first
    // zero byte.
    const std::string workbook("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18);
    const auto at = bytes.find(workbook);
    ASSERT_NE(at, std::string::npos);
    const std::string name("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0\0\0", 34);
    // As many bytes are replaced as are written, so nothing behind the name moves. The new name is
    // 16 bytes longer than the old one and runs on into the rest of the 64-byte name field.
    bytes.replace(at, name.size(), name);
    // The length field follows the 64-byte name and counts the closing zero too, here (16 + 1) * 2
    // = 34. Left at the old length, the name would be read cut short.
    bytes[at + 64] = static_cast<char>(name.size());  // the name's length in bytes
    test::write_bytes(p, bytes);
}

// A small .xls with the first occurrence of `from` among its bytes replaced by `to`.
void write_patched_xls(const fs::path& p, const std::string& from, const std::string& to) {
    fixtures::write_xls(p, {{"CIF"}, {"RO 1"}, {"RO 2"}});
    std::string bytes = test::read_bytes(p);
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    test::write_bytes(p, bytes);
}

using namespace std::string_literals;
// The `s` suffix takes the length from the literal; without it these strings would end at their
// first zero byte and the search would match far too early.
const std::string WORKBOOK_BOF = "\x09\x08\x10\x00\x00\x06\x05\x00"s;
const std::string CODEPAGE = "\x42\x00\x02\x00\xB0\x04"s;
// Row 3's cell: the second entry of the string table ("RO 1" in row 2 is an inline LABEL).
const std::string ROW3_LABELSST = "\xFD\x00\x0A\x00\x02\x00\x00\x00\x00\x00\x01\x00\x00\x00"s;

struct FailCase {
    const char* name;
    // Is given a path in a new, empty folder. Making nothing there is itself the case of the
    // missing file.
    std::function<void(const fs::path&)> make;
    std::string kind;
    std::string message;  // the whole message, or its start for damaged files
};

TEST(ReadInputWorkbook, RefusesWhatIsNotAReadableWorkbook) {
    const FailCase cases[] = {
        {"no file there", [](const fs::path&) {}, "FileNotFoundError", "Fișierul nu există"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "InputError",
         NOT_A_WORKBOOK},
        {"a text file renamed .xlsx",
         [](const fs::path& p) { test::write_bytes(p, "CIF\nRO 123\n"); }, "InputError",
         NOT_A_WORKBOOK},
        {"an empty file", [](const fs::path& p) { test::write_bytes(p, ""); }, "InputError",
         NOT_A_WORKBOOK},
        {"a zip that is no workbook",
         [](const fs::path& p) {
             fixtures::write_zip(p, {{"word/document.xml", "<w/>"}});
         },
         "InputError", NOT_A_WORKBOOK},
        {"a zip cut short",
         [](const fs::path& p) {
             fixtures::write_code_workbook(p, {"RO 1"});
             // A zip has its directory at the end, so the first half still starts like a zip but
             // has lost the list of its parts. That is told as damage, not as a file of another
             // kind.
             const std::string bytes = test::read_bytes(p);
             test::write_bytes(p, bytes.substr(0, bytes.size() / 2));
         },
         "InputError", DAMAGED},
        {"damaged compressed sheet data", write_damaged_deflate, "InputError", DAMAGED},
        {"a workbook that lists no sheet",
         [](const fs::path& p) { fixtures::write_zip(p, fixtures::xlsx_entries({})); },
         "InputError", NO_WORKSHEET},
        {"the first sheet's part is missing",
         [](const fs::path& p) {
             // The workbook part still lists the sheet; only the part it points to is gone. This
             // counts as having no worksheet, not as damage.
             fixtures::write_zip(
                 p, without(fixtures::xlsx_entries(one_sheet("")), "xl/worksheets/sheet1.xml"));
         },
         "InputError", NO_WORKSHEET},
        {"malformed sheet XML",
         [](const fs::path& p) {
             XlsxParts parts;
             parts.sheets = {"<worksheet><sheetData><row r=\"1\"><c></row></sheetData>"};
             write_parts(p, parts);
         },
         "InputError", DAMAGED + " (XML invalid în xl/worksheets/sheet1.xml, linia 1)."},
        {"malformed workbook part",
         [](const fs::path& p) {
             auto entries = without(fixtures::xlsx_entries(one_sheet("")), "xl/workbook.xml");
             // The good part was taken out first, so the zip holds a single entry of this name,
             // the broken one.
             entries.emplace_back("xl/workbook.xml", "<workbook><sheets>");
             fixtures::write_zip(p, entries);
         },
         "InputError", DAMAGED},
        {"entity declarations (billion laughs)",
         [](const fs::path& p) {
             XlsxParts parts;
             // Expanded, `&b;` would be no more than 10 * 10 = 100 letters. The refusal checked
             // here therefore comes from the declarations themselves and not from a size limit.
             parts.sheets = {
                 "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\">"
                 "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                 "<worksheet><sheetData><row r=\"2\"><c r=\"A2\" t=\"inlineStr\">"
                 "<is><t>&b;</t></is></c></row></sheetData></worksheet>"};
             write_parts(p, parts);
         },
         "InputError", DAMAGED + " (xl/worksheets/sheet1.xml: declarații DTD nepermise)."},
        {"an external entity",
         [](const fs::path& p) {
             XlsxParts parts;
             parts.sheets = {
                 "<!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                 "<worksheet><sheetData><row r=\"2\"><c r=\"A2\" t=\"inlineStr\">"
                 "<is><t>&x;</t></is></c></row></sheetData></worksheet>"};
             write_parts(p, parts);
         },
         "InputError", DAMAGED},
        {"a row past Excel's last row",
         [](const fs::path& p) {
             // A sheet has 1,048,576 rows, so this is the first row number out of range.
             write_parts(p, one_sheet("<row r=\"1048577\"><c><v>1</v></c></row>"));
         },
         "InputError", DAMAGED},
        {"a number cell holding no number",
         [](const fs::path& p) {
             // The text starts with a valid number, so a reader that stops at the first odd
             // character would wrongly accept it as 12.
             write_parts(p, one_sheet("<row r=\"2\"><c><v>12a</v></c></row>"));
         },
         "InputError", DAMAGED},
        {"a shared string past the end of the table",
         [](const fs::path& p) {
             // Indexes count from zero: with one string in the table, 1 is the first that points
             // past its end.
             XlsxParts parts = one_sheet("<row r=\"2\"><c t=\"s\"><v>1</v></c></row>");
             parts.shared_strings = fixtures::shared_strings_xml({"only one"});
             write_parts(p, parts);
         },
         "InputError", DAMAGED},
        {"a shared string with no table",
         [](const fs::path& p) {
             // No shared strings are set here, so even index 0 has nothing to point to.
             write_parts(p, one_sheet("<row r=\"2\"><c t=\"s\"><v>0</v></c></row>"));
         },
         "InputError", DAMAGED},
        {"a sheet that is a zip bomb",
         [](const fs::path& p) {
             XlsxParts parts;
             parts.sheets = {bomb_sheet()};
             write_parts(p, parts);
         },
         "InputError", TOO_LARGE},
        {"a shared-string table that is a zip bomb",
         [](const fs::path& p) {
             // The cell uses string 0, so the table matters to the result, and the string itself
             // comes before the padding.
             XlsxParts parts = one_sheet("<row r=\"2\"><c t=\"s\"><v>0</v></c></row>");
             parts.shared_strings =
                 "<sst><si><t>x</t></si>" + std::string(64u << 20, ' ') + "</sst>";
             write_parts(p, parts);
         },
         "InputError", TOO_LARGE},
        {"a code cell longer than any spreadsheet allows",
         [](const fs::path& p) {
             // 5,242,880 digits in one cell, where Excel allows 32,767 characters. The whole part
             // is far smaller than the 64 MiB sheets above, so it has to be refused at a lower
             // size than theirs.
             write_parts(p, one_sheet("<row r=\"2\"><c t=\"inlineStr\"><is><t>" +
                                      std::string(5u << 20, '7') + "</t></is></c></row>"));
         },
         "InputError", TOO_LARGE},
        {"a password-protected workbook", write_encrypted_package, "InputError",
         "Fișierul Excel este protejat cu parolă și nu poate fi citit."},
        {"an .xls encrypted with a password",
         [](const fs::path& p) { write_patched_xls(p, CODEPAGE, "\x2F\x00\x02\x00\x00\x00"s); },
         "InputError", "Fișierul Excel este protejat cu parolă și nu poate fi citit."},
        {"an .xls older than Excel 97",
         [](const fs::path& p) {
             write_patched_xls(p, WORKBOOK_BOF, "\x09\x08\x10\x00\x00\x05\x05\x00"s);
         },
         "InputError", "Fișierul .xls este într-un format Excel anterior versiunii 97"},
        {"an .xls cell pointing past the string table",
         [](const fs::path& p) {
             // The string index goes from 1 to 9, while the sheet has just three cells to fill the
             // table from.
             write_patched_xls(p, ROW3_LABELSST,
                               "\xFD\x00\x0A\x00\x02\x00\x00\x00\x00\x00\x09\x00\x00\x00"s);
         },
         "InputError", DAMAGED},
        {"a damaged .xls",
         [](const fs::path& p) {
             // The first eight bytes are the signature of a compound file, so the file is taken
             // for an .xls and then found broken. Without them it would be no workbook at all.
             test::write_bytes(
                 p, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(2048, '\x07'));
         },
         "InputError", DAMAGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        // The .xls cases get this name too, so their messages can come only from a reader that
        // goes by the content and not by the extension.
        const fs::path path = dir / "in.xlsx";
        c.make(path);
        try {
            read_input_workbook(path);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind_name(), c.kind);
            // Only as much of the message is compared as the case gives. A real message shorter
            // than that compares unequal, and the whole of it is printed.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
        }
    }
}

// Root reads any file whatever its permission bits; without the two capabilities that
// allow that, root meets the bits like any other user.
bool give_up_reading_any_file() {
#ifdef __linux__
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface spreads the capabilities over two 32-bit words, so the kernel
    // fills two elements. Both capabilities cleared below have numbers under 32 and lie in the
    // first. The zero in the header means the calling thread.
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // Starts from the set just read, so the other capabilities stay as they were. Clearing the
    // effective bits is enough, as those are what the kernel checks on opening a file.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return ::syscall(SYS_capset, &header, data) == 0;
#elif defined(_WIN32)
    return true;  // Windows has no such right; what holds the file back is its access list
#else
    // Nothing is given up here: root is merely reported as unable to run the check.
    return ::geteuid() != 0;
#endif
}

// Exits 0 when the read fails with a PermissionError, so it can run in a child process.
[[noreturn]] void read_expecting_permission_failure(const fs::path& path) {
    if (!give_up_reading_any_file()) {
        // The exit codes tell the outcomes apart: 2 when the rights could not be given up, 1 when
        // the read succeeded or failed in another way. _Exit ends the child at once, without
        // running destructors or exit handlers.
        std::_Exit(2);
    }
    try {
        read_input_workbook(path);
    } catch (const PermissionError&) {
        std::_Exit(0);
    } catch (...) {
    }
    std::_Exit(1);
}

TEST(ReadInputWorkbook, AFileItMayNotOpenIsAPermissionFailure) {
    test::ScratchDir dir;
    fixtures::write_code_workbook(dir / "in.xlsx", {"RO 1"});
    fs::permissions(dir / "in.xlsx", fs::perms::none);
    // The read runs in a child process, so the capabilities dropped there are not missing from the
    // tests that follow.
    EXPECT_EXIT(read_expecting_permission_failure(dir / "in.xlsx"), ::testing::ExitedWithCode(0),
                "");
}

}  // namespace
}  // namespace anaf
