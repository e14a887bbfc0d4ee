// SPDX-License-Identifier: MIT
// The subcommands end to end: the program started with argument lists against the fake
// service, its exit status, standard output and standard error compared with what a script
// relies on.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <anaf/checks.h>
#include <anaf/columns.h>
#include <anaf/workbook.h>

#include "child_process.h"
#include "fake_anaf_service.h"
#include "scratch_dir.h"
#include "sheet_xml.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using test::FakeAnafService;
using test::FakeReply;
using test::ScratchDir;

// What one run of a program left behind. The exit status starts at -1, which the programs tested
// here are never expected to return, so an Outcome that was declared but not filled fails the
// first check on it. With a pipe, `out` is the reader's output and `err` is still the program's
// own.
struct Outcome {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Sets the status and the body and leaves the other fields of FakeReply at their defaults, so a
// handler can answer with one expression. The body is taken by value and moved, so a temporary
// such as a dumped JSON text is not copied again.
FakeReply reply(int status, std::string body) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Makes one shell word of any argument. Between single quotes the shell expands nothing, so
// spaces, dollar signs, backslashes and non-ASCII bytes reach the program as they are, and an
// empty argument becomes '' instead of vanishing. The surrounding quotes belong to the result:
// callers must not add their own.
std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) {
        // A single quote cannot be escaped inside single quotes, so it closes the word, adds an
        // escaped quote and opens the word again: a'b becomes 'a'\''b'. Both arms are made
        // std::string so that the conditional has one type.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// The answer store of the runs a test makes, in a folder of the test's own, so that no test
// reuses another's answers.
class OwnStore {
  public:
    // Publishes this object's folder to run(), which tests never pass it to explicitly. One
    // OwnStore may be alive at a time: a second would take the pointer over, and its destructor
    // would then leave null while the first still lives. Loops over cases respect this by creating
    // a new one in each iteration.
    OwnStore() { current = &home_; }
    ~OwnStore() { current = nullptr; }
    // A copy would make its own folder or share one, while `current` went on pointing at the
    // original, and the copy's destructor would clear the pointer too early. Copying is therefore
    // ruled out.
    OwnStore(const OwnStore&) = delete;
    OwnStore& operator=(const OwnStore&) = delete;

    // Null means no test store: run() then sets no VERIFICARE_CIF_HOME and the program sees
    // whatever the environment holds. The member is inline so that it can be defined inside the
    // class.
    static inline const ScratchDir* current = nullptr;

  private:
    ScratchDir home_;
};

// Runs `program` with `args` in `dir`, its standard output through `pipe_to` when given.
Outcome run(const std::string& program, const std::vector<std::string>& args, const ScratchDir& dir,
            const std::string& url = "", const std::string& pipe_to = "") {
    // The command is built as shell text: change the folder, set variables for this one program,
    // name the program, then its arguments. Since the folder comes first, relative names in the
    // arguments, and the redirections below, refer to the test's own directory.
    std::string command = "cd " + quoted(dir.path().string()) + " && ";
    // An assignment placed before the program's name lasts for that command alone, so the test
    // process keeps its own environment. Without a URL no assignment is written.
    if (!url.empty()) {
        command += "VERIFICARE_CIF_TEST_URL=" + quoted(url) + " ";
    }
    // Read at the moment of the call, so the runs of one test share one store and a later run can
    // find the answers of an earlier one. Two threads may call run() together as long as neither
    // creates or destroys an OwnStore meanwhile.
    if (OwnStore::current) {
        command += "VERIFICARE_CIF_HOME=" + quoted(OwnStore::current->path().string()) + " ";
    }
    command += quoted(program);
    for (const auto& a : args) {
        command += ' ';
        command += quoted(a);
    }
    // Standard input is empty, so a program that tried to read from it would get an end of file
    // rather than hang the test. Neither output stream is a terminal, which is why runs without
    // --format give JSON and progress comes as plain lines. The error redirection stands before
    // the pipe and so belongs to the program, not to the reader.
    command += " < /dev/null 2> .err";
    // With a reader, .out receives what the reader printed. `pipe_to` goes in unquoted because it
    // is a piece of shell with its own arguments and quoting.
    command += pipe_to.empty() ? " > .out" : " | " + pipe_to + " > .out";
    // bash for pipefail: a pipeline fails when the program does, not only when its reader does.
    test::write_bytes(dir / ".run.sh", "set -o pipefail\n" + command + "\n");
    // std::system hands its text to the platform's plain shell, which need not know pipefail, so
    // that shell is asked just to start bash on the script. The command lives in a file, so it
    // needs no second layer of quoting.
    const int status = std::system(("bash " + quoted((dir / ".run.sh").string())).c_str());
    fs::remove(dir / ".run.sh");
    Outcome o;
    // On POSIX the value from std::system is a wait status, not the exit status: on Linux an exit
    // with 3 comes back as 768. It has to be converted before a test can compare it with 0 to 3.
    o.exit_status = test::system_exit_status(status);
    o.out = test::read_bytes(dir / ".out");
    o.err = test::read_bytes(dir / ".err");
    // The captured files are read first and removed afterwards. Tests that look at the directory
    // listing then see what the program wrote and none of the helper's own files.
    fs::remove(dir / ".out");
    fs::remove(dir / ".err");
    return o;
}

// Runs the test build of the console, whose main() takes the service address from
// VERIFICARE_CIF_TEST_URL and skips waiting unless VERIFICARE_CIF_TEST_REAL_PACE is set. The
// service must outlive the call, since its URL is what the program asks.
Outcome run_checked(const std::vector<std::string>& args, const ScratchDir& dir,
                    const FakeAnafService& service, const std::string& pipe_to = "") {
    return run(CONSOLE_UNDER_TEST, args, dir, service.url(), pipe_to);
}

// Copies the library's own column list, so that the tests follow it when a column is added or
// moved. Strings in a vector can be compared directly with what keys_of() returns.
std::vector<std::string> every_column() {
    return {columns::RESULT.begin(), columns::RESULT.end()};
}

// Takes ordered_json because that type keeps keys in the order of the text. Plain nlohmann::json
// sorts them by name, and a comparison with every_column() would then say nothing about the order
// in which the program wrote them.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// The program's replies to command lines that never reach the service.
TEST(CommandLine, UsageHelpAndVersion) {
    // A command line with its expected end. The patterns must cover a whole stream, so an empty
    // pattern demands silence there: a refusal has to leave standard output empty, and a help text
    // has to leave standard error empty.
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        std::string out_pattern;  // regex over the whole standard output
        std::string err_pattern;  // regex over the whole standard error
    };
    // The tail that usage errors share. It is a piece of a regular expression, hence the escaped
    // full stop. File errors in the table below, such as the missing nu_exista.xlsx, end without
    // it.
    const std::string try_help = R"(\. Încercați --help\n)";
    const std::vector<Case> cases = {
        {{"--version"}, 0, R"(verificare-cif-console \d+\.\d+\.\d+\n)", ""},
        {{"--help"},
         0,
         R"([^]*Utilizare: verificare-cif-console[^]*check[^]*bulk[^]*changes[^]*)",
         ""},
        {{"check", "--help"},
         0,
         R"([^]*--date AAAA-LL-ZZ[^]*Exemple:\n  verificare-cif-console check [^]*)",
         ""},
        {{"bulk", "--help"}, 0, R"([^]*--fresh[^]*--changes[^]*Exemple:[^]*)", ""},
        {{"changes", "--help"}, 0, R"([^]*Exemple:[^]*)", ""},
        {{"check", "123", "--frob"},
         2,
         "",
         "Eroare: opțiune sau argument necunoscut: --frob" + try_help},
        // Named even where a required argument is missing too, and before any subcommand.
        {{"check", "--frob"}, 2, "", "Eroare: opțiune sau argument necunoscut: --frob" + try_help},
        {{"--frob"}, 2, "", "Eroare: opțiune sau argument necunoscut: --frob" + try_help},
        {{"bulk", "in.xlsx", "--frob=3"},
         2,
         "",
         "Eroare: opțiune sau argument necunoscut: --frob" + try_help},
        {{"check", "123", "--date", "2024-13-01"},
         2,
         "",
         "Eroare: --date: data „2024-13-01” nu este o dată calendaristică de forma AAAA-LL-ZZ" +
             try_help},
        {{"check", "123", "--date", "31.01.2024"},
         2,
         "",
         "Eroare: --date: data „31\\.01\\.2024” [^\n]*" + try_help},
        {{"check", "123", "--date", "1989-12-31"},
         2,
         "",
         "Eroare: --date: data 1989-12-31 este dinainte de 1990[^\n]*" + try_help},
        {{"check", "123", "--date", "2999-01-01"},
         2,
         "",
         "Eroare: --date: data 2999-01-01 este în viitor [^\n]*" + try_help},
        {{"check", "123", "--format", "xml"},
         2,
         "",
         "Eroare: --format: formatul „xml” nu există \\(se poate: table, json, csv\\)" + try_help},
        {{"check", "123", "--format", "xlsx"}, 2, "", "Eroare: --format: [^\n]*" + try_help},
        {{"check"}, 2, "", "Eroare: lipsește argumentul CODE" + try_help},
        {{"bulk"}, 2, "", "Eroare: lipsește argumentul INPUT" + try_help},
        {{"changes", "a.xlsx"}, 2, "", "Eroare: lipsește argumentul LATER" + try_help},
        {{"--date", "2024-01-01"}, 2, "", "Eroare: [^\n]*" + try_help},
        {{"verifica", "123"},
         2,
         "",
         "Eroare: comandă necunoscută: verifica \\(se poate: check, bulk, changes, serve\\)" +
             try_help},
        {{"bulk", "nu_exista.xlsx"},
         1,
         "",
         "Eroare: FileNotFoundError: Fișierul nu există: nu_exista\\.xlsx\n"},
        {{"changes", "nu_exista.xlsx", "nici.xlsx"}, 2, "", "Eroare: FileNotFoundError: [^\n]*\n"},
        // A report compares two files: it has no query date of its own.
        {{"changes", "nu_exista.xlsx", "nici.xlsx", "--date", "2024-01-31"},
         2,
         "",
         "Eroare: opțiune sau argument necunoscut: --date" + try_help},
        // No format writes these: refused before the list is read.
        {{"bulk", "nu_exista.xlsx", "-o", "rezultat.ods"},
         2,
         "",
         "Eroare: nu pot scrie fișiere \\.ods \\(se poate: \\.xlsx, \\.csv, \\.json, "
         "\\.txt\\)" +
             try_help},
        {{"check", "123", "-o", "rezultat.XLS"},
         2,
         "",
         "Eroare: nu pot scrie fișiere \\.XLS [^\n]*" + try_help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        // A new directory for each case, so that the listing checked at the end tells about that
        // case alone. The program here is the real console and no service address is given, since
        // each of these command lines should end before a request is due.
        ScratchDir dir;
        const Outcome o = run(CONSOLE_PROGRAM, c.args, dir);
        EXPECT_EQ(o.exit_status, c.exit_status);
        // regex_match must consume the whole text, unlike regex_search. A stray warning before or
        // after the expected message therefore fails the case; where the patterns want to be
        // lenient they say so with [^]* or [^\n]*.
        EXPECT_TRUE(std::regex_match(o.out, std::regex(c.out_pattern))) << o.out;
        EXPECT_TRUE(std::regex_match(o.err, std::regex(c.err_pattern))) << o.err;
        EXPECT_EQ(dir.listing(), std::set<std::string>{});  // nothing written
    }
}

TEST(CommandLine, CheckAsksOnceForAllCodesInEachFormat) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    service.set_not_found({777});
    // Four arguments for four situations: a code with its prefix, one the service does not know, a
    // text without digits, and a repeat of the first. They make four output rows but just two
    // codes to ask, 14399840 and 777.
    const std::vector<std::string> codes = {"RO 14399840", "777", "fără cifre", "14399840"};
    // Puts the codes ahead of the options, so that each run below differs from the others by its
    // options alone. The codes are captured by reference and copied on each call.
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), codes.begin(), codes.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };

    // JSON, the default off a terminal: one object per code in argument order, all 59
    // columns in table order, numbers as numbers, empty as null.
    const Outcome json = run_checked(with({"--date", "2024-01-31"}), dir, service);
    EXPECT_EQ(json.exit_status, 0) << json.err;
    // The counts are of rows, not of distinct codes: 14399840 stands in two rows and gives the 2
    // OK, while the batch line counts the two codes sent. The wrong check digit is that of 777,
    // which is asked all the same: a failed check digit is a warning and not a refusal.
    EXPECT_EQ(json.err,
              "Batch 1/1: 2 CIF-uri\n2 OK, 1 negăsit, 1 invalid. 1 cod are cifra de control "
              "greșită: verificați-l.\n");
    const auto rows = nlohmann::ordered_json::parse(json.out);
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        // Compares names and order together, for rows with an answer and for rows without one. A
        // code that is not found or not valid still has to carry the full set of columns, with
        // null where nothing is known.
        EXPECT_EQ(keys_of(row), every_column());
    }
    EXPECT_EQ(rows[0]["CIF_Original"], "RO 14399840");
    EXPECT_EQ(rows[0]["CIF_Curat"], 14399840);
    EXPECT_EQ(rows[0]["Status"], "OK");
    EXPECT_TRUE(rows[0]["Denumire"].is_string());
    EXPECT_TRUE(rows[0]["Inactiv_status"].is_boolean());
    EXPECT_EQ(rows[1]["Status"], "NOT_FOUND");
    EXPECT_TRUE(rows[1]["Denumire"].is_null());
    EXPECT_EQ(rows[2]["Status"], "CIF_INVALID");
    EXPECT_TRUE(rows[2]["CIF_Curat"].is_null());
    // The repeated code was sent once, yet its second row must carry the same answer as the first.
    EXPECT_EQ(rows[3]["Denumire"], rows[0]["Denumire"]);
    ASSERT_EQ(service.request_count(), 1u);
    // The repeat is dropped and the rest keeps the order of the arguments. The text without digits
    // never reaches the service.
    EXPECT_EQ(service.requests()[0].cuis, (std::vector<std::int64_t>{14399840, 777}));
    EXPECT_EQ(service.requests()[0].body,
              R"([{"cui":14399840,"data":"2024-01-31"},{"cui":777,"data":"2024-01-31"}])");

    // This run and the next two give no date, so they ask about the current day. All three use the
    // same codes and each still sends a request, which is how the count at the end comes to 1 + 3
    // = 4: answers kept from an earlier run do not spare a later check its request.
    const Outcome csv = run_checked(with({"--format", "csv"}), dir, service);
    EXPECT_EQ(csv.exit_status, 0);
    // The UTF-8 byte order mark, three bytes long. That length is why the loop below tests for a
    // size above 3: with the mark alone no column has been written yet, so the first name gets no
    // comma before it.
    std::string header = "\xEF\xBB\xBF";
    for (const auto& c : every_column()) {
        header += (header.size() > 3 ? "," : "") + c;
    }
    EXPECT_EQ(csv.out.substr(0, header.size() + 2), header + "\r\n");
    // One header line and four rows. Counting line feeds works here because none of these rows
    // contains a line break inside a quoted field.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 5);
    EXPECT_NE(csv.out.find("\r\nfără cifre,,CIF_INVALID,"), std::string::npos);

    // The table has to be asked for by name, because standard output is a file here and the
    // default would be JSON. The patterns allow any number of spaces between columns, so widths
    // may change without breaking the test.
    const Outcome table = run_checked(with({"--format", "table"}), dir, service);
    EXPECT_EQ(table.exit_status, 0);
    EXPECT_TRUE(
        std::regex_search(table.out, std::regex("^CIF_Original +CIF_Curat +Status +Denumire +"
                                                "Plătitor TVA +TVA la încasare +Inactiv +"
                                                "Split TVA +e-Factura\n"
                                                "RO 14399840 +14399840 +OK +EXEMPLU 14399840 "
                                                "S\\.R\\.L\\. +DA +NU +NU +NU +DA\n")))
        << table.out;
    // An invalid code has no clean number, so the spaces matched here span an empty column. The
    // line has to end right after the status: empty cells at the end of a row are not padded.
    EXPECT_TRUE(std::regex_search(table.out, std::regex("\nfără cifre +CIF_INVALID\n")))
        << table.out;

    // -o writes the file (its name chooses the format) and nothing goes to standard output.
    const Outcome to_file = run_checked(with({"-o", "rezultat.json"}), dir, service);
    EXPECT_EQ(to_file.exit_status, 0);
    EXPECT_EQ(to_file.out, "");
    // The saved-file line must be the last one, after the progress and the summary, and it repeats
    // the name as the user typed it.
    EXPECT_TRUE(to_file.err.ends_with("\nFișier salvat: rezultat.json\n")) << to_file.err;
    EXPECT_EQ(nlohmann::json::parse(test::read_bytes(dir / "rezultat.json")).size(), 4u);
    EXPECT_EQ(service.request_count(), 4u);  // one request per run
}

// The table's five facts read DA for true, NU for false and nothing when ANAF told nothing
// (a code not found, a flag the record leaves out); JSON keeps the flags as they came.
TEST(CommandLine, TableTellsEachCompanysStanding) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    service.set_not_found({777});
    // Turns the standing of this company around. An unedited record reads DA, NU, NU, NU, DA; this
    // one has to read NU, DA, DA, DA and then nothing. Comparing the two rows shows that the table
    // follows each record and does not print fixed words.
    service.set_record_edit(1017, [](nlohmann::json& r) {
        r["inregistrare_scop_Tva"]["scpTVA"] = false;
        r["stare_inactiv"]["statusInactivi"] = true;
        r["inregistrare_RTVAI"]["statusTvaIncasare"] = true;
        r["inregistrare_SplitTVA"]["statusSplitTVA"] = true;
        // The key is removed, not set to false. That is the difference the test is after: a flag
        // that is absent must give an empty cell in the table and null in JSON, never NU or false.
        r["date_generale"].erase("statusRO_e_Factura");
    });
    const std::vector<std::string> codes = {"14399840", "1017", "777"};
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), codes.begin(), codes.end());
    args.insert(args.end(), {"--format", "table"});
    const Outcome table = run_checked(args, dir, service);
    EXPECT_EQ(table.exit_status, 0) << table.err;
    // Splits the table into lines and folds each run of two or more spaces into one bar. Column
    // gaps become separators whatever their width, while the single spaces inside a name such as
    // EXEMPLU 1017 S.R.L. stay. The empty string that ends the expected list is the blank line
    // after the table.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(table.out);
        for (std::string line; std::getline(in, line);) {
            out.push_back(std::regex_replace(line, std::regex(" {2,}"), "|"));
        }
        return out;
    }();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CIF_Original|CIF_Curat|Status|Denumire|Plătitor TVA|TVA la "
                         "încasare|Inactiv|Split TVA|e-Factura",
                         "14399840|14399840|OK|EXEMPLU 14399840 S.R.L.|DA|NU|NU|NU|DA",
                         "1017|1017|OK|EXEMPLU 1017 S.R.L.|NU|DA|DA|DA", "777|777|NOT_FOUND", ""}))
        << table.out;

    // The format value was added last, so replacing the last argument switches the format and
    // leaves everything else equal. An option appended after it would break this line.
    args.back() = "json";
    const auto rows = nlohmann::ordered_json::parse(run_checked(args, dir, service).out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(keys_of(rows[1]), every_column());
    EXPECT_EQ(rows[1]["Platitor_TVA_scpTVA"], false);
    EXPECT_EQ(rows[1]["Inactiv_status"], true);
    EXPECT_TRUE(rows[1]["RO_e_Factura"].is_null());
}

TEST(CommandLine, JsonOutputPipesIntoAParser) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    const Outcome o = run_checked({"check", "14399840", "RO 123", "--format", "json"}, dir, service,
                                  "jq -r '.[] | \"\\(.CIF_Curat) \\(.Status)\"'");
    // With pipefail set in run(), a zero here means that both the program and jq succeeded. The
    // output compared next is what jq printed, so it also shows that standard output holds JSON
    // and nothing else: progress lines mixed into it would stop the parser.
    EXPECT_EQ(o.exit_status, 0) << o.err;
    EXPECT_EQ(o.out, "14399840 OK\n123 OK\n");
}

TEST(CommandLine, BulkWritesEachFormat) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    // Four kinds of cell: text with a prefix, text without digits, a number and an empty cell. The
    // first three each give a row. The empty one gives none, which the missing A5 confirms further
    // down, and it is not counted as invalid either.
    fixtures::write_code_workbook(dir / "parteneri.xlsx", {"RO 123", "abc", 456, CellValue()});

    const Outcome xlsx = run_checked({"bulk", "parteneri.xlsx"}, dir, service);
    EXPECT_EQ(xlsx.exit_status, 0) << xlsx.err;
    EXPECT_EQ(xlsx.out, "");
    // Both real codes, 123 and 456, fail the check digit and are still asked and answered, so they
    // count as OK and appear again in the warning.
    EXPECT_EQ(xlsx.err,
              "Batch 1/1: 2 CIF-uri\nBulk check finalizat cu succes! 2 OK, 1 invalid. 2 coduri "
              "au cifra de control greșită: verificați-le.\nFișier salvat: rezultat_bulk.xlsx\n");
    const auto sheet = test::read_written_sheet(dir / "rezultat_bulk.xlsx");
    // Row 1 is the header, so the first code of the list lands in row 2. Column A is the code as
    // written, B the clean number and C the status.
    EXPECT_EQ(sheet.cells.at("A2").value, "RO 123");
    EXPECT_EQ(sheet.cells.at("C3").value, "CIF_INVALID");
    EXPECT_EQ(sheet.cells.at("B4").value, "456");
    EXPECT_EQ(sheet.cells.count("A5"), 0u);

    // A format without -o sends the result to standard output, so no file name may be announced.
    // The four line feeds are the header and three rows.
    const Outcome csv = run_checked({"bulk", "parteneri.xlsx", "--format", "csv"}, dir, service);
    EXPECT_EQ(csv.exit_status, 0);
    EXPECT_EQ(csv.err.find("Fișier salvat"), std::string::npos) << csv.err;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);

    // The name r.json chooses the format with no --format given. The date differs from that of the
    // runs before, so their stored answers cannot serve and a request has to go out, whose date is
    // checked below.
    const Outcome json = run_checked(
        {"bulk", "parteneri.xlsx", "-o", "r.json", "--date", "2023-05-02"}, dir, service);
    EXPECT_EQ(json.exit_status, 0);
    EXPECT_TRUE(json.err.ends_with("\nFișier salvat: r.json\n")) << json.err;
    const auto rows = nlohmann::ordered_json::parse(test::read_bytes(dir / "r.json"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(keys_of(rows[1]), every_column());
    EXPECT_EQ(service.requests().back().date, "2023-05-02");

    // The output never replaces the list it was made from.
    const std::string before = test::read_bytes(dir / "parteneri.xlsx");
    // The same file spelled in another way. Comparing the two names as text would let this
    // through, so the refusal shows that the program compares the files they lead to.
    const Outcome same =
        run_checked({"bulk", "parteneri.xlsx", "-o", "./parteneri.xlsx"}, dir, service);
    EXPECT_EQ(same.exit_status, 2);
    EXPECT_EQ(same.err,
              "Eroare: fișierul de ieșire ./parteneri.xlsx ar înlocui lista de intrare "
              "parteneri.xlsx; alegeți alt nume. Încercați --help\n");
    // The exit status alone would not show that the file had been opened for writing and truncated
    // before the refusal, so the bytes are compared too.
    EXPECT_EQ(test::read_bytes(dir / "parteneri.xlsx"), before);
}

// A report written over a result, or over the list it was made from, would lose it: every such
// command line is refused before anything is asked, and every file keeps its bytes.
TEST(CommandLine, OutputsNeverReplaceResults) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    fixtures::write_code_workbook(dir / "lista.xlsx", {"RO 123"});
    fixtures::write_code_workbook(dir / "rezultat.xlsx", {"RO 456"});
    fixtures::write_code_workbook(dir / "rezultat_bulk.xlsx", {"RO 789"});
    // The link's target is relative to the folder the link is in, so it leads to rezultat.xlsx
    // beside it. Cases that name the link must be refused as if they named the result itself,
    // although the message keeps the name the user gave.
    fs::create_symlink("rezultat.xlsx", dir / "legatura.xlsx");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string try_help = ". Încercați --help\n";
    // The pairs cover the report against the run's output, against its input, and against both
    // inputs of a comparison. The third case gives no -o: the collision is with the default output
    // name rezultat_bulk.xlsx, so defaults have to be filled in before the names are compared.
    const Case cases[] = {
        {{"bulk", "lista.xlsx", "-o", "rezultat.xlsx", "--changes", "rezultat.xlsx"},
         "Eroare: raportul rezultat.xlsx ar înlocui rezultatele rezultat.xlsx; alegeți alt nume" +
             try_help},
        {{"bulk", "lista.xlsx", "-o", "rezultat.xlsx", "--changes", "legatura.xlsx"},
         "Eroare: raportul legatura.xlsx ar înlocui rezultatele rezultat.xlsx; alegeți alt nume" +
             try_help},
        {{"bulk", "lista.xlsx", "--changes", "./rezultat_bulk.xlsx"},
         "Eroare: raportul ./rezultat_bulk.xlsx ar înlocui rezultatele rezultat_bulk.xlsx; "
         "alegeți alt nume" +
             try_help},
        {{"bulk", "lista.xlsx", "-o", "r.xlsx", "--changes", "lista.xlsx"},
         "Eroare: raportul lista.xlsx ar înlocui lista de intrare lista.xlsx; alegeți alt nume" +
             try_help},
        {{"changes", "rezultat.xlsx", "rezultat_bulk.xlsx", "-o", "rezultat_bulk.xlsx"},
         "Eroare: raportul rezultat_bulk.xlsx ar înlocui rezultatul nou rezultat_bulk.xlsx; "
         "alegeți alt nume" +
             try_help},
        {{"changes", "rezultat.xlsx", "rezultat_bulk.xlsx", "-o", "legatura.xlsx"},
         "Eroare: raportul legatura.xlsx ar înlocui rezultatul anterior rezultat.xlsx; alegeți "
         "alt nume" +
             try_help},
    };
    // The contents of the three real files joined into one text. The link needs no entry of its
    // own, because writing through it would change rezultat.xlsx.
    const auto bytes = [&] {
        return test::read_bytes(dir / "lista.xlsx") + test::read_bytes(dir / "rezultat.xlsx") +
               test::read_bytes(dir / "rezultat_bulk.xlsx");
    };
    const std::string before = bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome o = run_checked(c.args, dir, service);
        EXPECT_EQ(o.exit_status, 2);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(bytes(), before);
    }
    // Counted once after the loop: a request sent by any of the cases would show here.
    EXPECT_EQ(service.request_count(), 0u);
}

// A ledger run: each row at its invoice's date, one output row per invoice; a date column
// that is not there is refused as a usage error before anything is asked.
TEST(CommandLine, BulkWithADateColumnAsksEachRowAtItsDate) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    // Four ledger rows for one company. Two spellings of a date are understood, 05.02.2024 and
    // 2023-11-30; the one with slashes is not, since 5/2 could be read with day or month first.
    // The fourth row repeats the pair of code and date of the first.
    test::write_bytes(dir / "jurnal.csv",
                      "CIF;Data facturii;Suma\n14399840;05.02.2024;10\n14399840;2023-11-30;20\n"
                      "14399840;5/2/2024;30\n14399840;05.02.2024;40\n");
    // The title is given in capitals while the file has it in mixed case, so the column is found
    // without regard to case.
    const Outcome o = run_checked(
        {"bulk", "jurnal.csv", "--date-column", "DATA FACTURII", "--format", "json"}, dir, service);
    EXPECT_EQ(o.exit_status, 0) << o.err;
    std::vector<std::string> rows;
    for (const auto& row : nlohmann::json::parse(o.out)) {
        rows.push_back(row["Status"].get<std::string>() + " " +
                       row["Data_Cautare"].get<std::string>());
    }
    // The repeated invoice keeps its own row, and the rejected date is reported exactly as it
    // stands in the file, so that the user can search for it. Accepted dates come out in the ISO
    // form.
    EXPECT_EQ(rows, (std::vector<std::string>{"OK 2024-02-05", "OK 2023-11-30",
                                              "DATA_INVALIDA 5/2/2024", "OK 2024-02-05"}));
    EXPECT_EQ(o.err,
              "Batch 1/2: 1 CIF-uri\nBatch 2/2: 1 CIF-uri\nBulk check finalizat cu succes! 3 OK. 1 "
              "rând are data facturii invalidă.\n");
    // Three valid rows hold two distinct pairs of code and date, 2024-02-05 and 2023-11-30.
    // Different dates travel in separate batches here, hence two requests with one code each.
    EXPECT_EQ(service.request_count(), 2u);

    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    // Three reasons to refuse, each with its own message: a title the file does not have, a column
    // that exists but holds no dates, and two options that both claim to set the date. In the last
    // one B is a column letter, not a title.
    const std::vector<Refused> refused = {
        {{"bulk", "jurnal.csv", "--date-column", "Data plății"},
         "Eroare: Coloana datei facturii «Data plății» nu există în fișier. Încercați --help\n"},
        {{"bulk", "jurnal.csv", "--date-column", "Suma"},
         "Eroare: Coloana «Suma» nu conține nicio dată de factură. Încercați --help\n"},
        {{"bulk", "jurnal.csv", "--date-column", "B", "--date", "2024-01-01"},
         "Eroare: --date-column ia data fiecărui rând din fișier: nu merge cu --date. Încercați "
         "--help\n"},
    };
    for (const Refused& r : refused) {
        const Outcome no = run_checked(r.args, dir, service);
        EXPECT_EQ(no.exit_status, 2);
        EXPECT_EQ(no.err, r.err);
    }
    // The service counts over its whole life, so the 2 is still that of the successful run: the
    // refusals added nothing.
    EXPECT_EQ(service.request_count(), 2u);
    EXPECT_FALSE(fs::exists(dir / "rezultat_bulk.xlsx"));
}

// --proof: a ledger run asks ANAF afresh although the store knows its pairs, and writes
// the zip of the replies it got, without a display; a check writes a folder. A target that
// is there, or a run through an office server, is refused before anything is asked.
TEST(CommandLine, ProofRunsAskAfreshAndRefuseWhatIsThere) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    // Makes the answer depend on the date, so that the two ledger dates bring different replies.
    // `r.dates` is passed on, not a single date, so each record carries the date its code was
    // asked for. The service is captured by reference, which holds because the handler is stored
    // in that same service.
    service.set_handler([&service](const test::RecordedRequest& r) {
        nlohmann::json body = service.default_reply(r.cuis, r.dates);
        for (auto& record : body["found"]) {
            // ISO dates sort as text in the order of time, so a plain string comparison is enough:
            // "2022-11-30" is below "2023-01-01" and its record becomes a company without VAT,
            // while "2024-02-05" is left alone.
            if (record["date_generale"]["data"].get<std::string>() < "2023-01-01") {
                record["inregistrare_scop_Tva"]["scpTVA"] = false;
            }
        }
        return reply(200, body.dump());
    });
    test::write_bytes(dir / "jurnal.csv",
                      "CIF;Data facturii\n14399840;05.02.2024\n14399840;2022-11-30\n"
                      "RO 555;x\n");
    const std::vector<std::string> ledger = {"bulk", "jurnal.csv", "--date-column",
                                             "B",    "--format",   "json"};
    // This run fills the store with both pairs. Without it, the two requests of the proof run
    // would prove nothing about ignoring stored answers. Later counts are taken relative to
    // `before` for the same reason.
    ASSERT_EQ(run_checked(ledger, dir, service).exit_status, 0);
    const std::size_t before = service.request_count();

    std::vector<std::string> proved = ledger;
    proved.insert(proved.end(), {"--proof", "dovadă.zip"});
    // The program started is env, which removes the display variables and then runs the console
    // named as one of its arguments. The address and store that run() sets are given to env and
    // passed on to the console, so this run still uses the fake service and the test's store.
    std::vector<std::string> without_display = {
        "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", CONSOLE_UNDER_TEST};
    without_display.insert(without_display.end(), proved.begin(), proved.end());
    const Outcome o = run("env", without_display, dir, service.url());
    EXPECT_EQ(o.exit_status, 0) << o.err;
    EXPECT_NE(o.err.find("\nDovadă salvată: dovadă.zip\n"), std::string::npos) << o.err;
    // This message belongs to runs that reuse stored answers. Its absence, with the two new
    // requests counted below, shows that the proof rests on replies obtained by this very run.
    EXPECT_EQ(o.err.find("deja verificat"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("QStandardPaths"), std::string::npos) << o.err;
    ASSERT_EQ(service.request_count(), before + 2);
    const auto names = test::zip_entry_names(dir / "dovadă.zip");
    // Compared as a set because the order of entries in the archive does not matter. There is one
    // numbered reply file per request, so two here for the two dates.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"dovada.pdf", "manifest.json", "raspunsuri/0001.json",
                                     "raspunsuri/0002.json"}));
    const auto manifest =
        nlohmann::json::parse(*test::zip_entry(dir / "dovadă.zip", "manifest.json"));
    std::vector<std::string> rows;
    for (const auto& row : manifest["rows"]) {
        rows.push_back(row["status"].get<std::string>() + " " +
                       row["query_date"].get<std::string>() + " " + row["request"].dump());
    }
    EXPECT_EQ(rows.size(), 3u);
    // The row whose date could not be read still belongs in the manifest, with its text kept as
    // "x". Its request is null because nothing was asked for it.
    EXPECT_EQ(rows[2], "DATA_INVALIDA x null");
    const auto requests = service.requests();
    // The manifest numbers requests from 1 while the service's list starts at 0 and already holds
    // the earlier run's: with `before` at 2, request 1 is entry 2 and request 2 is entry 3. The
    // bodies have to match the text that was really sent, so the manifest cannot hold a rebuilt
    // version.
    for (const auto& r : manifest["requests"]) {
        EXPECT_EQ(r["request_body"], requests.at(before + r["n"].get<std::size_t>() - 1).body);
    }

    // The target has no .zip ending and becomes a folder. It stays in place on purpose: the
    // refusals below use it as a target that already exists, next to the zip made earlier.
    const Outcome check = run_checked({"check", "14399840", "--proof", "dovada"}, dir, service);
    EXPECT_EQ(check.exit_status, 0) << check.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "dovada" / "raspunsuri" / "0001.json"));
    const std::size_t asked = service.request_count();

    // Taken before the refusals, so that the comparison at the end shows that an existing proof
    // was not touched even though a command named it as its target.
    const std::string zip = test::read_bytes(dir / "dovadă.zip");
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Refused> refused = {
        {{"check", "14399840", "--proof", "dovadă.zip"},
         "Eroare: Dovada nu se scrie peste ce există deja: dovadă.zip. Alegeți un dosar nou sau "
         "gol. Încercați --help\n"},
        {{"bulk", "jurnal.csv", "--proof", "dovada"},
         "Eroare: Dovada nu se scrie peste ce există deja: dovada. Alegeți un dosar nou sau gol. "
         "Încercați --help\n"},
        {{"check", "14399840", "--proof", "alta", "--server", "http://127.0.0.1:9"},
         "Eroare: --proof păstrează răspunsurile primite direct de la ANAF; nu merge prin "
         "serverul de birou (--server, VERIFICARE_CIF_SERVER). Încercați --help\n"},
    };
    for (const Refused& r : refused) {
        const Outcome no = run_checked(r.args, dir, service);
        EXPECT_EQ(no.exit_status, 2);
        EXPECT_EQ(no.err, r.err);
    }
    EXPECT_EQ(service.request_count(), asked);
    EXPECT_EQ(test::read_bytes(dir / "dovadă.zip"), zip);
    EXPECT_FALSE(fs::exists(dir / "alta"));
}

// A list is read where the user says it is: its sheet, its column, with or without a header;
// a header row that reads as a valid code is named, since it is not checked.
TEST(CommandLine, BulkReadsTheSheetAndColumnTheUserNames) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    // 14399840 and 18547290 pass the check digit.
    fixtures::write_rows_workbook(dir / "fara_antet.xlsx", {{14399840}, {18547290}});
    // A list whose codes are not in the first column, under a title that can be used by name. The
    // cases below reach column B by a lower-case letter and by its title in capitals.
    fixtures::write_rows_workbook(dir / "coloane.xlsx",
                                  {{"Denumire", "Cod fiscal"}, {"Firma A", "RO 18547290"}});
    // Reads the clean numbers in output order. get<std::int64_t>() throws on null, so this suits
    // lists in which every row has a usable code, as those below do.
    const auto clean_codes = [](const Outcome& o) {
        std::vector<std::int64_t> codes;
        for (const auto& row : nlohmann::json::parse(o.out)) {
            codes.push_back(row["CIF_Curat"].get<std::int64_t>());
        }
        return codes;
    };
    struct Read {
        std::vector<std::string> args;
        std::vector<std::int64_t> codes;
        std::string err;
    };
    const std::string one_batch = "Batch 1/1: 1 CIF-uri\nBulk check finalizat cu succes! 1 OK.\n";
    // The first two cases read the same file. With a header assumed, 14399840 is taken as a title,
    // left out and named in a closing line; with --no-header it is asked like the other, the batch
    // grows from 1 to 2 and the line disappears.
    const std::vector<Read> reads = {
        {{"bulk", "fara_antet.xlsx"},
         {18547290},
         one_batch + "Rândul 1 este tratat ca antet și nu a fost verificat: 14399840.\n"},
        {{"bulk", "fara_antet.xlsx", "--no-header"},
         {14399840, 18547290},
         "Batch 1/1: 2 CIF-uri\nBulk check finalizat cu succes! 2 OK.\n"},
        {{"bulk", "coloane.xlsx", "--column", "b"}, {18547290}, one_batch},
        {{"bulk", "coloane.xlsx", "--column", "COD FISCAL", "--sheet", "Sheet1"},
         {18547290},
         one_batch},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.args[1] + " " + (r.args.size() > 2 ? r.args[2] : ""));
        std::vector<std::string> args = r.args;
        // The cases share one store and partly the same codes. Without --fresh the later ones
        // would be served from the answers of the first, and their messages would speak of reuse
        // instead of showing the batch line each case expects.
        args.insert(args.end(), {"--format", "json", "--fresh"});
        const Outcome o = run_checked(args, dir, service);
        EXPECT_EQ(o.exit_status, 0) << o.err;
        EXPECT_EQ(clean_codes(o), r.codes);
        EXPECT_EQ(o.err, r.err);
    }

    const std::size_t asked = service.request_count();
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    // A name that cannot be a column letter, such as CUI 2, is reported as missing. D is a letter
    // and so a possible column, but the sheet has data in A and B only, so the complaint is that
    // it holds no code. The last case conflicts because a date column is looked up by the titles
    // of row 1.
    const std::vector<Refused> refused = {
        {{"bulk", "coloane.xlsx", "--sheet", "Parteneri"},
         "Eroare: Foaia «Parteneri» nu există în registru (foile lui: «Sheet1»). Încercați "
         "--help\n"},
        {{"bulk", "coloane.xlsx", "--column", "CUI 2"},
         "Eroare: Coloana «CUI 2» nu există în fișier. Încercați --help\n"},
        {{"bulk", "coloane.xlsx", "--column", "D"},
         "Eroare: Coloana «D» nu conține niciun cod. Încercați --help\n"},
        {{"bulk", "coloane.xlsx", "--no-header", "--date-column", "B"},
         "Eroare: --date-column caută titlurile din rândul 1: nu merge cu --no-header. Încercați "
         "--help\n"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.err);
        const Outcome no = run_checked(r.args, dir, service);
        EXPECT_EQ(no.exit_status, 2);
        EXPECT_EQ(no.err, r.err);
    }
    EXPECT_EQ(service.request_count(), asked);
    EXPECT_FALSE(fs::exists(dir / "rezultat_bulk.xlsx"));
}

// What Excel on a Romanian Windows saves as CSV gives the same codes as the workbook.
TEST(CommandLine, RomanianExcelCsvReadsAsTheWorkbook) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    fixtures::write_code_workbook(dir / "lista.xlsx",
                                  {"RO 14399840", "Ştiinţa 12", "abc", "RO 555"});
    // The text is in Windows-1250, where E3, AA and FE are the letters ă, Ş and ţ. The literal is
    // broken after \xFE because the next letter, a, is itself a hexadecimal digit and would be
    // read as part of the escape. The quoted field holds a semicolon, which must not split the
    // row.
    test::write_bytes(dir / "lista.csv",
                      "CIF;Denumire\r\nRO 14399840;Firm\xE3 A\r\n\xAAtiin\xFE"
                      "a 12;\r\n"
                      "abc;\"x; y\"\r\nRO 555;\r\n");
    // Joins the code as read and the clean number in one string, with nothing after the arrow when
    // there is none. The first half makes the comparison cover the decoding of the Romanian
    // letters as well as the digits taken from them.
    const auto codes_of = [&](const std::string& input) {
        const Outcome o = run_checked({"bulk", input, "--format", "json"}, dir, service);
        EXPECT_EQ(o.exit_status, 0) << o.err;
        std::vector<std::string> codes;
        for (const auto& row : nlohmann::json::parse(o.out)) {
            codes.push_back(row["CIF_Original"].get<std::string>() + " -> " +
                            (row["CIF_Curat"].is_null() ? "" : row["CIF_Curat"].dump()));
        }
        return codes;
    };
    const auto from_xlsx = codes_of("lista.xlsx");
    EXPECT_EQ(from_xlsx, (std::vector<std::string>{"RO 14399840 -> 14399840", "Ştiinţa 12 -> 12",
                                                   "abc -> ", "RO 555 -> 555"}));
    // The second reading may use answers stored by the first, which does not matter: the check is
    // about what was read from the file.
    EXPECT_EQ(codes_of("lista.csv"), from_xlsx);
}

// A scheduled job after an outage: status 3, and the next run asks only what is missing.
TEST(CommandLine, AnOutageEndsWithStatusThreeAndTheRerunAsksOnlyTheRest) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    // 250 codes make three batches, 1 to 100, 101 to 200 and 201 to 250. The last cell, x, has no
    // digits and is never sent, but it keeps its row, so the output has 251.
    std::vector<CellValue> codes;
    for (int i = 1; i <= 250; ++i) {
        codes.emplace_back("RO " + std::to_string(i));
    }
    codes.emplace_back("x");
    fixtures::write_code_workbook(dir / "lista.xlsx", codes);
    // The second batch (numbers 101 to 200) meets an outage, the others go through.
    service.set_handler([&service](const test::RecordedRequest& r) {
        // Recognises the batch by its first code, so each retry of that batch meets the outage
        // too, whatever its turn among the requests. Testing a request count instead would let a
        // retry through.
        if (!r.cuis.empty() && r.cuis.front() > 100 && r.cuis.front() <= 200) {
            return reply(503, "down");
        }
        return reply(200, service.default_reply(r.cuis, r.date).dump());
    });
    const Outcome down = run_checked({"bulk", "lista.xlsx", "--format", "json"}, dir, service);
    EXPECT_EQ(down.exit_status, 3) << down.err;
    const auto rows = nlohmann::json::parse(down.out);
    ASSERT_EQ(rows.size(), 251u);
    EXPECT_EQ(rows[0]["Status"], "OK");
    // Row 150 holds code 151, in the middle of the failed batch, and row 250 is the x. Just the
    // start of the status is compared, since the rest carries the detail of the error.
    EXPECT_EQ(rows[150]["Status"].get<std::string>().rfind("EROARE_FINALA: HTTPError: ", 0), 0u);
    EXPECT_EQ(rows[250]["Status"], "CIF_INVALID");
    EXPECT_NE(down.err.find("Bulk check finalizat, dar 100 de coduri nu au primit răspuns de la "
                            "ANAF. 150 OK, 1 invalid, 100 cu eroare."),
              std::string::npos)
        << down.err;

    // The service answers everything again. What tells the second run which codes to ask is the
    // store, which kept the 150 answers of the first.
    service.set_handler([&service](const test::RecordedRequest& r) {
        return reply(200, service.default_reply(r.cuis, r.date).dump());
    });
    const std::size_t before = service.request_count();
    const Outcome up = run_checked({"bulk", "lista.xlsx", "--format", "json"}, dir, service);
    EXPECT_EQ(up.exit_status, 0) << up.err;
    // One request for the hundred missing codes. The failed rows were not stored as answers, or
    // they would be missing from it; the 150 good ones were, or there would be three requests.
    ASSERT_EQ(service.request_count(), before + 1);
    std::vector<std::int64_t> missing;
    for (std::int64_t n = 101; n <= 200; ++n) {
        missing.push_back(n);
    }
    EXPECT_EQ(service.requests().back().cuis, missing);
    EXPECT_NE(
        up.err.find("Batch 1/1: 100 CIF-uri\n150 din 250 de coduri au fost deja verificate azi"),
        std::string::npos)
        << up.err;
    // The rerun gives a complete result, not a supplement: reused and new answers stand together,
    // and the text without digits is again marked invalid.
    const auto again = nlohmann::json::parse(up.out);
    for (const auto& row : again) {
        EXPECT_TRUE(row["Status"] == "OK" || row["Status"] == "CIF_INVALID") << row["Status"];
    }

    // --fresh asks everything again.
    const Outcome fresh =
        run_checked({"bulk", "lista.xlsx", "--fresh", "-o", "r.json"}, dir, service);
    EXPECT_EQ(fresh.exit_status, 0);
    // The rerun added 1 request and this run the 3 of a full list, so 4 in total since `before`.
    EXPECT_EQ(service.request_count(), before + 4);
    EXPECT_EQ(fresh.err.find("deja verificate"), std::string::npos) << fresh.err;
}

// Counts how often a message appears, for messages that must come at most once or exactly once in
// a run. A plain find() would accept a message repeated for every batch.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Two runs of one user at once, in two processes, waiting as the program does: ANAF sees
// their requests a second apart at least (the fake stamps them on the steady clock, which
// the programs' shared pace runs on too), and a run that waits for the other says so once.
constexpr double STAMP_SLACK = 1.0 - 0.05;

TEST(CommandLine, TwoRunsAtOnceKeepASecondBetweenTheirRequests) {
    OwnStore store;
    // One directory per run, because run() writes its script and its captured output under fixed
    // names: in a shared one the two would overwrite each other. The store is shared, and it is
    // what lets the two processes know of each other.
    ScratchDir first_dir;
    ScratchDir second_dir;
    FakeAnafService service;
    // Each list makes three batches, and the second starts at 1001 so that the first code of a
    // request tells which run sent it.
    fixtures::write_code_workbook(first_dir / "lista.xlsx", fixtures::numbered_codes(1, 300));
    fixtures::write_code_workbook(second_dir / "lista.xlsx", fixtures::numbered_codes(1001, 300));
    // Set before the thread starts, so that both children inherit it and no thread changes the
    // environment while another reads it. Its presence alone counts: the test program then keeps
    // the real waiting function.
    const test::EnvGuard real_pace("VERIFICARE_CIF_TEST_REAL_PACE", "1");
    const std::vector<std::string> args = {"bulk", "lista.xlsx", "-o", "r.json"};
    Outcome second;
    // The thread writes `second` and the main thread reads it after join(), which makes the access
    // orderly without a lock. The first run goes on in the main thread meanwhile.
    std::thread other([&] { second = run_checked(args, second_dir, service); });
    const Outcome first = run_checked(args, first_dir, service);
    other.join();
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(second.exit_status, 0) << second.err;

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 6u);
    // The service may list requests in another order than they began, because they come over
    // separate connections. The gaps below have a meaning only between neighbours in time.
    std::sort(requests.begin(), requests.end(),
              [](const auto& a, const auto& b) { return a.start_seconds < b.start_seconds; });
    std::string runs;  // which run sent each request, in the order ANAF got them
    for (std::size_t i = 0; i < requests.size(); ++i) {
        runs += requests[i].cuis.front() > 1000 ? 'b' : 'a';
        // The fake stamps a request when its thread reads it, some milliseconds after it went
        // out on a busy machine; two runs without a shared pace send about together.
        if (i > 0) {
            // The bound is 0.95 seconds, a full second less 0.05 for late stamping. It applies to
            // each pair of neighbours, whichever run sent them, so it checks the shared pace and
            // not just the pace within a run.
            EXPECT_GE(requests[i].start_seconds - requests[i - 1].start_seconds, STAMP_SLACK) << i;
        }
    }
    // Guards the test itself. Had the runs gone one after the other, as in aaabbb, the gaps would
    // be right without any sharing. Requiring both ab and ba, as in ababab or aabbab, shows that
    // their requests really were interleaved.
    EXPECT_TRUE(runs.find("ab") != std::string::npos && runs.find("ba") != std::string::npos)
        << "the runs did not ask at the same time: " << runs;
    const std::string waiting =
        "Altă verificare întreabă ANAF în același timp: cererile pleacă pe rând, la cel puțin o "
        "secundă una de alta.\n";
    EXPECT_LE(occurrences(first.err, waiting), 1u) << first.err;
    EXPECT_LE(occurrences(second.err, waiting), 1u) << second.err;
    // Which run has to wait depends on timing, so neither is required to say so; but with
    // interleaved requests at least one of them must.
    EXPECT_GE(occurrences(first.err + second.err, waiting), 1u) << first.err << second.err;
}

// A data folder that cannot hold the pace's file: the run keeps a second between its own
// requests, and says once that it cannot share the pace, and why.
TEST(CommandLine, APaceFileThatCannotBeMadeLeavesTheRunItsOwnPace) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    // A directory under the name of the lock file cannot be opened as a file for writing. This
    // makes the failure certain whatever rights the test has, where removing permissions would not
    // stop a privileged user.
    fs::create_directory(OwnStore::current->path() / "ritm.lock");
    fixtures::write_code_workbook(dir / "lista.xlsx", fixtures::numbered_codes(1, 150));
    const test::EnvGuard real_pace("VERIFICARE_CIF_TEST_REAL_PACE", "1");
    const Outcome run = run_checked({"bulk", "lista.xlsx", "-o", "r.json"}, dir, service);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const auto requests = service.requests();
    // 150 codes give two batches, the fewest that leave a gap to measure. The run must succeed:
    // losing the shared pace is worth a note, not a failure.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GE(requests[1].start_seconds - requests[0].start_seconds, STAMP_SLACK);
    const std::string note = "Ritmul comun al cererilor nu poate fi ținut (nu pot deschide " +
                             (OwnStore::current->path() / "ritm.lock").string() +
                             ": în locul fișierului este un dosar): această verificare "
                             "păstrează o secundă doar între cererile ei.\n";
    EXPECT_EQ(occurrences(run.err, note), 1u) << run.err;
}

// ANAF down for three batches in a row, or a certificate that cannot be verified: the run
// stops asking, writes its output with the rest unasked, says why in one line, exits 3.
TEST(CommandLine, ARunStopsWhenAnafIsDownOrItsCertificateCannotBeVerified) {
    // `requests` is what the service recorded, and `first_unasked` counts rows from 0, so it
    // equals the number of codes that were tried before the run stopped.
    struct Case {
        const char* name;
        test::FakeTransport transport;
        std::string line;
        std::size_t requests;
        std::size_t first_unasked;  // row index
    };
    // Of five batches for 450 codes, three are tried during the outage: 27 requests are 9 for
    // each, and rows 0 to 299 had their turn. With the bad certificate the connection fails before
    // a request can be read, so none is recorded, and one batch is enough to stop: rows from 100
    // on are unasked.
    const std::vector<Case> cases = {
        {"every attempt a 503", test::FakeTransport::Http,
         "ANAF nu răspunde: verificarea s-a oprit după 3 loturi fără răspuns. Rulați din nou "
         "mai târziu: se vor întreba doar codurile rămase.\n",
         27, 300},
        {"a self-signed certificate", test::FakeTransport::SelfSignedTls,
         "Certificatul serverului ANAF nu a putut fi verificat (certificatul nu este emis de o "
         "autoritate cunoscută de acest calculator): verificarea s-a oprit.\n",
         0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnStore store;
        ScratchDir dir;
        FakeAnafService service(c.transport);
        service.set_handler([](const test::RecordedRequest&) { return reply(503, "down"); });
        fixtures::write_code_workbook(dir / "lista.xlsx", fixtures::numbered_codes(1, 450));
        const Outcome run = run_checked({"bulk", "lista.xlsx", "-o", "r.json"}, dir, service);
        EXPECT_EQ(run.exit_status, 3) << run.err;
        EXPECT_EQ(occurrences(run.err, c.line), 1u) << run.err;
        EXPECT_EQ(service.request_count(), c.requests);
        const auto rows = nlohmann::json::parse(test::read_bytes(dir / "r.json"));
        ASSERT_EQ(rows.size(), 450u);
        // The rows on both sides of the boundary have different statuses: in the first case row
        // 299 was tried and failed, while row 300 was never sent. The last row shows that the
        // output is written to its full length.
        EXPECT_NE(rows[c.first_unasked - 1]["Status"], "FARA_RASPUNS_DUPA_RETRY");
        EXPECT_EQ(rows[c.first_unasked]["Status"], "FARA_RASPUNS_DUPA_RETRY");
        EXPECT_EQ(rows[449]["Status"], "FARA_RASPUNS_DUPA_RETRY");
    }
}

TEST(CommandLine, AReplyThatIsNoObjectFailsTheRun) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    // Valid JSON with status 200, but a list where an object is expected. It is treated as a
    // broken run with status 1, unlike an outage, which ends with 3 and a written output.
    service.set_handler([](const test::RecordedRequest&) { return reply(200, "[1]"); });
    const Outcome broken = run_checked({"check", "7", "-o", "r.csv"}, dir, service);
    EXPECT_EQ(broken.exit_status, 1);
    EXPECT_TRUE(std::regex_match(broken.err,
                                 std::regex("Batch 1/1: 1 CIF-uri\nEroare: TypeError: [^\n]*\n")))
        << broken.err;
    // No result file is left behind that a later step could take for a finished one.
    EXPECT_FALSE(fs::exists(dir / "r.csv"));
}

// The same run with --changes: the report against the answers the store held before.
TEST(CommandLine, BulkWritesTheChangeReport) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    fixtures::write_code_workbook(dir / "lista.xlsx", {"RO 123", "RO 456", "RO 789"});
    // The first run has nothing to compare with. It still succeeds and writes a report with its
    // header alone, so that a scheduled job finds the file each time.
    const Outcome first =
        run_checked({"bulk", "lista.xlsx", "--changes", "modificari.xlsx"}, dir, service);
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_NE(first.err.find("Niciun cod nu are o verificare anterioară"), std::string::npos)
        << first.err;
    EXPECT_EQ(test::read_written_sheet(dir / "modificari.xlsx").cells.count("A2"), 0u);

    service.set_record_edit(
        456, [](nlohmann::json& record) { record["stare_inactiv"]["statusInactivi"] = true; });
    // --fresh is needed here: the answers of the first run are from the same day, and without it
    // they would be reused and the edited record never seen. The old answers remain available as
    // the other side of the comparison.
    const Outcome second = run_checked(
        {"bulk", "lista.xlsx", "--fresh", "--changes", "modificari.xlsx"}, dir, service);
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_TRUE(
        second.err.ends_with("Fișier salvat: rezultat_bulk.xlsx\n1 modificare la 1 cod.\n"
                             "Fișier salvat: modificari.xlsx\n"))
        << second.err;
    const auto sheet = test::read_written_sheet(dir / "modificari.xlsx");
    // Column A is the code and C names what changed. The codes 123 and 789 were asked again as
    // well and have no row, because their answers are equal.
    EXPECT_EQ(sheet.cells.at("A2").value, "456");
    EXPECT_EQ(sheet.cells.at("C2").value, "Inactiv");
    EXPECT_EQ(sheet.cells.count("A3"), 0u);  // only the change made
}

// A report asked for when the history cannot be read: the results are written, the report
// is not, and the message says why; nothing claims the codes had no history.
TEST(CommandLine, StoreTroubleIsNamedAndNoReportIsMade) {
    // `spoil` receives the data folder after a good run has filled it. An empty `reason` accepts
    // any explanation within the parentheses, for the case where the wording is not fixed by this
    // test.
    struct Case {
        std::string name;
        std::function<void(const fs::path& home)> spoil;
        std::string reason;  // what the parentheses hold, at their start
    };
    const std::vector<Case> cases = {
        {"a damaged store",
         [](const fs::path& home) {
             test::write_bytes(home / "istoric.sqlite3", std::string(4096, 'x'));
         },
         "era deteriorat; l-am păstrat deoparte ca istoric.sqlite3.deteriorat-"},
        {"a file where the data folder should be",
         [](const fs::path& home) {
             fs::remove_all(home);
             test::write_bytes(home, "x");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnStore store;
        ScratchDir dir;
        FakeAnafService service;
        fixtures::write_code_workbook(dir / "lista.xlsx", {"RO 123", "RO 456"});
        // Creates the history that is then spoiled. Without this run a missing report could be put
        // down to codes that were never checked before.
        ASSERT_EQ(run_checked({"bulk", "lista.xlsx", "-o", "r.xlsx"}, dir, service).exit_status, 0);
        c.spoil(OwnStore::current->path());
        const Outcome o = run_checked({"bulk", "lista.xlsx", "-o", "r.xlsx", "--changes", "m.xlsx"},
                                      dir, service);
        EXPECT_EQ(o.exit_status, 1) << o.err;
        // The text is built up to the start of the reason, and the closing parenthesis is checked
        // separately with the end of the message, so whatever stands between them, such as a
        // suffix on the set-aside file's name, may vary.
        const std::string said = "Istoricul răspunsurilor nu poate fi citit (" + c.reason;
        EXPECT_NE(o.err.find(said), std::string::npos) << o.err;
        EXPECT_TRUE(o.err.ends_with("): raportul de modificări nu a fost făcut.\n")) << o.err;
        EXPECT_EQ(o.err.find("Niciun cod"), std::string::npos) << o.err;
        EXPECT_TRUE(fs::exists(dir / "r.xlsx"));
        EXPECT_FALSE(fs::exists(dir / "m.xlsx"));
    }
}

// An output folder that is missing is found out before the first request, and named.
TEST(CommandLine, OutputsAreCheckedBeforeAnythingIsAsked) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    fixtures::write_code_workbook(dir / "lista.xlsx", {"RO 123"});
    struct Case {
        std::vector<std::string> args;
        int exit_status;
    };
    const std::vector<Case> cases = {
        {{"bulk", "lista.xlsx", "-o", "lipsa/r.xlsx"}, 1},
        {{"bulk", "lista.xlsx", "--changes", "lipsa/m.xlsx"}, 1},
        {{"check", "123", "-o", "lipsa/r.json"}, 1},
        // Before either workbook is read (neither exists here); changes fails with 2.
        {{"changes", "nu_exista_a.xlsx", "nu_exista_b.xlsx", "-o", "lipsa/m.xlsx"}, 2},
    };
    // The same missing folder is named through -o, through --changes and in three subcommands, and
    // one message has to serve for all. Only the exit status differs, because 1 from `changes`
    // already means that differences were found.
    for (const auto& [args, exit_status] : cases) {
        SCOPED_TRACE(args.back());
        const Outcome o = run_checked(args, dir, service);
        EXPECT_EQ(o.exit_status, exit_status);
        EXPECT_EQ(o.err,
                  "Eroare: FileNotFoundError: Nu pot scrie în dosarul 'lipsa': dosarul sau "
                  "fișierul nu există\n");
    }
    EXPECT_EQ(service.request_count(), 0u);
}

// The report of a run compares today's answers; a run for another date has none to compare.
TEST(CommandLine, ChangeReportOnlyForToday) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    fixtures::write_code_workbook(dir / "lista.xlsx", {"RO 123"});
    const Outcome o = run_checked(
        {"bulk", "lista.xlsx", "--date", "2024-01-31", "--changes", "m.xlsx"}, dir, service);
    EXPECT_EQ(o.exit_status, 2);
    EXPECT_EQ(o.err,
              "Eroare: raportul de modificări compară răspunsurile de azi; --changes nu merge cu "
              "--date. Încercați --help\n");
    EXPECT_EQ(service.request_count(), 0u);
}

// The exit status of `changes` is its result for scripts: 0 when nothing changed, 1 when something
// did, 3 when nothing changed but some codes could not be compared. Each run below fixes one of
// these together with its summary line.
TEST(CommandLine, ChangesComparesTwoResultWorkbooks) {
    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    fixtures::write_code_workbook(dir / "lista.xlsx", {"RO 123", "RO 456"});
    ASSERT_EQ(run_checked({"bulk", "lista.xlsx", "-o", "noiembrie.xlsx"}, dir, service).exit_status,
              0);
    service.set_record_edit(
        456, [](nlohmann::json& record) { record["stare_inactiv"]["statusInactivi"] = true; });
    // --fresh makes this second snapshot ask again on the same day; otherwise it would repeat the
    // stored answers and equal the first.
    ASSERT_EQ(run_checked({"bulk", "lista.xlsx", "--fresh", "-o", "decembrie.xlsx"}, dir, service)
                  .exit_status,
              0);

    const Outcome same = run_checked({"changes", "noiembrie.xlsx", "noiembrie.xlsx"}, dir, service);
    EXPECT_EQ(same.exit_status, 0) << same.err;
    // With no differences the output is still JSON, an empty list, so a script can parse it
    // without a special case.
    EXPECT_EQ(nlohmann::json::parse(same.out).size(), 0u);
    EXPECT_EQ(same.err, "Nicio modificare față de verificarea anterioară.\n");

    const Outcome changed =
        run_checked({"changes", "noiembrie.xlsx", "decembrie.xlsx"}, dir, service);
    EXPECT_EQ(changed.exit_status, 1) << changed.err;
    const auto report = nlohmann::json::parse(changed.out);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["CIF"], 456);
    EXPECT_EQ(report[0]["Ce s-a schimbat"], "Inactiv");

    const Outcome table = run_checked(
        {"changes", "noiembrie.xlsx", "decembrie.xlsx", "--format", "table"}, dir, service);
    EXPECT_EQ(table.exit_status, 1);
    EXPECT_TRUE(
        std::regex_search(table.out, std::regex("^CIF +Denumire +Ce s-a schimbat +Înainte +Acum")))
        << table.out;

    // Codes without an answer in the later file: nothing changed among the others, yet the
    // comparison is not whole.
    service.set_handler([&service](const test::RecordedRequest& r) {
        // Takes 456 out of the codes before the default reply is made, so it is in neither the
        // found nor the not-found part. A code reported as not found would be an answer and could
        // be compared; this one has none, and the bulk run therefore ends with 3.
        std::vector<std::int64_t> answered = r.cuis;
        std::erase(answered, 456);  // ANAF's answers never mention it
        return reply(200, service.default_reply(answered, r.date).dump());
    });
    ASSERT_EQ(
        run_checked({"bulk", "lista.xlsx", "--fresh", "-o", "jos.xlsx"}, dir, service).exit_status,
        3);
    // An empty function takes the handler away and brings back the service's default replies.
    service.set_handler({});
    const Outcome gap = run_checked({"changes", "decembrie.xlsx", "jos.xlsx"}, dir, service);
    EXPECT_EQ(gap.exit_status, 3) << gap.err;
    EXPECT_EQ(gap.err,
              "Nicio modificare față de verificarea anterioară. 1 cod nu a putut fi comparat "
              "(fără răspuns de la ANAF).\n");
    const auto gap_rows = nlohmann::json::parse(gap.out);
    // The code that could not be compared has a row of its own, so the gap shows in the report and
    // not just in the summary.
    ASSERT_EQ(gap_rows.size(), 1u);
    EXPECT_EQ(gap_rows[0]["CIF"], 456);
    EXPECT_EQ(gap_rows[0]["Ce s-a schimbat"], "Fără răspuns acum");

    const Outcome xlsx = run_checked(
        {"changes", "noiembrie.xlsx", "decembrie.xlsx", "-o", "modificari.xlsx"}, dir, service);
    // Writing to a file does not alter the status: 1 still says that a change was found. The
    // summary goes to standard error in both cases, so standard output stays empty here.
    EXPECT_EQ(xlsx.exit_status, 1);
    EXPECT_EQ(xlsx.out, "");
    EXPECT_EQ(xlsx.err, "1 modificare la 1 cod.\nFișier salvat: modificari.xlsx\n");
    EXPECT_EQ(test::read_written_sheet(dir / "modificari.xlsx").cells.at("A2").value, "456");
}

// The README's cron recipe, its two lines exactly as written there, on three weekdays: on the
// second ANAF does not answer the 07:00 job's first batch, and a company turns inactive that
// day. The 07:30 retry gets its answer; the third day's report still names the change.
TEST(CommandLine, TheReadmeCronRecipeReportsAChangeAcrossAnOutage) {
    const std::string readme = test::read_bytes(PROJECT_README);
    const std::regex cron_line(
        R"((\d+) 7 \* \* 1-5 +cd /srv/parteneri && verificare-cif-console ([^\n]*))");
    std::map<int, std::string> jobs;  // minute past 7 -> the command after the program's name
    // The first group is the minute and the second the command after the program's name. std::stoi
    // turns "00" into 0, so the lookup does not depend on how the minute is written. The iterator
    // refers to `readme`, which must stay alive during the loop.
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), cron_line);
         it != std::sregex_iterator(); ++it) {
        jobs[std::stoi((*it)[1])] = (*it)[2];
    }
    // Two lines with the same minute would overwrite each other in the map and a reworded recipe
    // would not match at all; both end here. The job lambda relies on this, since it fetches both
    // entries with at().
    ASSERT_EQ(jobs.size(), 2u);
    ASSERT_TRUE(jobs.contains(0) && jobs.contains(30));

    OwnStore store;
    ScratchDir dir;
    FakeAnafService service;
    std::vector<CellValue> codes;
    // 150 codes make two batches, 1000001 to 1000100 and the remaining 50, so an outage can hit
    // the first and spare the second.
    for (std::int64_t cui = 1000001; cui <= 1000150; ++cui) {
        codes.emplace_back("RO " + std::to_string(cui));
    }
    fixtures::write_code_workbook(dir / "parteneri.xlsx", codes);
    // Plays one cron job at a chosen day and minute. It does not use run(), which would quote each
    // argument: the README's line has to be read by a shell as it stands, with its own
    // redirections. The recipe's folder and program name are replaced by the test's.
    const auto job = [&](const std::string& day, int minute) {
        const std::string command =
            "cd " + quoted(dir.path().string()) +
            " && VERIFICARE_CIF_TEST_URL=" + quoted(service.url()) +
            " VERIFICARE_CIF_HOME=" + quoted(OwnStore::current->path().string()) +
            " VERIFICARE_CIF_TEST_NOW=" + quoted(day + " 07:" + (minute == 0 ? "00" : "30")) + " " +
            quoted(CONSOLE_UNDER_TEST) + " " + jobs.at(minute) + " < /dev/null";
        const int status = std::system(("bash -c " + quoted(command)).c_str());
        return test::system_exit_status(status);
    };
    // Reads the report from row 2 down to the first missing cell in column A and gives code and
    // change for each row. An empty list therefore means a report with a header and no changes,
    // not a missing file.
    const auto report = [&] {
        std::vector<std::string> rows;
        const auto sheet = test::read_written_sheet(dir / "modificari.xlsx");
        for (int r = 2; sheet.cells.contains("A" + std::to_string(r)); ++r) {
            const std::string n = std::to_string(r);
            rows.push_back(sheet.cells.at("A" + n).value + " " + sheet.cells.at("C" + n).value);
        }
        return rows;
    };

    EXPECT_EQ(job("2026-12-01", 0), 0);
    EXPECT_EQ(job("2026-12-01", 30), 0);
    EXPECT_EQ(report(), std::vector<std::string>{});

    // The batch is recognised by its first code, so its retries fail as well. The company edited
    // below, 1000007, belongs to this batch, so its change stays hidden until an answer gets
    // through.
    service.set_handler([&service](const test::RecordedRequest& r) {
        return r.cuis.front() == 1000001 ? reply(503, "down")
                                         : reply(200, service.default_reply(r.cuis, r.date).dump());
    });
    service.set_record_edit(
        1000007, [](nlohmann::json& record) { record["stare_inactiv"]["statusInactivi"] = true; });
    EXPECT_EQ(job("2026-12-02", 0), 3);
    const std::vector<std::string> day2 = report();
    // The hundred rows are the codes of the unanswered batch, in list order: index 6 is 1000001 +
    // 6 = 1000007. At this point it is reported as having no answer, not as inactive.
    ASSERT_EQ(day2.size(), 100u);
    EXPECT_EQ(day2[6], "1000007 Fără răspuns acum");
    service.set_handler({});
    EXPECT_EQ(job("2026-12-02", 30), 0);
    EXPECT_EQ(service.requests().back().cuis.size(), 100u);  // only the unanswered batch

    // The 07:30 run of the day before already received the inactive status, so today's answer
    // equals the newest stored one. The change must be reported all the same, since no report has
    // named it yet.
    EXPECT_EQ(job("2026-12-03", 0), 0);
    EXPECT_EQ(report(), std::vector<std::string>{"1000007 Inactiv"});
    // The log gathers the messages of the jobs in order. The second day's summary is searched for
    // anywhere in it, while the third day's must stand at the very end.
    const std::string log = test::read_bytes(dir / "verificare.log");
    EXPECT_NE(log.find("Nicio modificare față de verificarea anterioară. 100 de coduri nu au putut "
                       "fi comparate (fără răspuns de la ANAF).\nFișier salvat: modificari.xlsx\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("1 modificare la 1 cod.\nFișier salvat: modificari.xlsx\n")) << log;
}

}  // namespace
}  // namespace anaf
