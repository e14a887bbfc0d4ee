// SPDX-License-Identifier: MIT
// The real console program, started with answers on standard input, for the paths that need
// no network: it must say the right things, leave the right files and exit as it should.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "scratch_dir.h"
#include "sheet_xml.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

struct Outcome {
    // Starts at -1 so that a result that was never filled in cannot pass for a successful exit.
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Runs the program in `dir` with `answers` on its standard input.
Outcome run_program(const ScratchDir& dir, const std::string& answers) {
    // The answers go through a file because std::system offers no pipe to standard input; the
    // shell redirects this file instead.
    test::write_bytes(dir / ".answers", answers);
    // The cd comes first so that relative names, both the redirections here and the files the
    // program opens, resolve inside the scratch directory; && keeps the program from running
    // elsewhere if cd fails. Single quotes protect spaces in the two paths, so neither path may
    // itself contain a single quote.
    const std::string command =
        "cd '" + dir.path().string() + "' && '" CONSOLE_PROGRAM "' < .answers > .out 2> .err";
    const int status = std::system(command.c_str());
    Outcome o;
    o.exit_status = test::system_exit_status(status);
    o.out = test::read_bytes(dir / ".out");
    o.err = test::read_bytes(dir / ".err");
    // Removed only after both outputs are read, so that a later listing() shows just what the test
    // and the program left behind.
    for (const char* name : {".answers", ".out", ".err"}) {
        fs::remove(dir / name);
    }
    return o;
}

const std::string MENU =
    "1 - Verificare CIF unic\n2 - Verificare listă CIF-uri (Excel)\nAlege opțiunea: ";

TEST(ConsoleProgram, AnswersWithoutNetwork) {
    struct Case {
        std::string name;
        std::string answers;
        bool succeeds;
        std::string out;
        std::string err_start;
        std::set<std::string> files;
    };
    // Input from a file is not echoed, so expected output runs straight on from a prompt: for
    // "1\nfără cifre\n" the status text follows the second prompt on the same line.
    const std::vector<Case> cases = {
        {"invalid option", "  7 \n", true, MENU + "Opțiune invalidă.\n", "", {}},
        {"code without digits",
         "1\nfără cifre\n",
         true,
         MENU + "Introdu CIF (acceptă orice format, îl curăț automat): Status: CIF_INVALID\n"
                "Fișier salvat: rezultat_single.xlsx\n",
         "",
         {"rezultat_single.xlsx"}},
        {"missing workbook",
         "2\nnu_exista.xlsx\n",
         false,
         MENU + "Introdu numele fișierului Excel (ex: cifuri.xlsx): ",
         "Eroare: FileNotFoundError: ",
         {}},
        {"empty standard input", "", false, MENU, "Eroare: EOFError: ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps a workbook saved by one from showing up in the
        // listing of the next.
        ScratchDir dir;
        const Outcome o = run_program(dir, c.answers);
        EXPECT_EQ(o.exit_status == 0, c.succeeds) << o.exit_status;
        // The check above accepts any nonzero status as failure, so -1 has to be ruled out
        // separately.
        EXPECT_NE(o.exit_status, -1);
        EXPECT_EQ(o.out, c.out);
        if (c.err_start.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test; the rest of the message is left open.
            EXPECT_EQ(o.err.rfind(c.err_start, 0), 0u) << o.err;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        }
        EXPECT_EQ(dir.listing(), c.files);
        if (c.files.count("rezultat_single.xlsx")) {
            const auto sheet = test::read_written_sheet(dir / "rezultat_single.xlsx");
            EXPECT_EQ(sheet.cells.at("A2").value, "fără cifre");
            EXPECT_EQ(sheet.cells.at("C2").value, "CIF_INVALID");
            // A code without digits leaves its B cell absent, not merely blank.
            EXPECT_EQ(sheet.cells.count("B2"), 0u);
            EXPECT_EQ(sheet.cells.count("A3"), 0u);
            EXPECT_EQ(sheet.cells.count("D1"), 0u);
        }
    }
}

const std::string ASK_FILE = "Introdu numele fișierului Excel (ex: cifuri.xlsx): ";

// Codes without digits need no service, so the whole run happens here.
TEST(ConsoleProgram, BulkRunSaysWhatHappenedAndWhereItWrote) {
    ScratchDir dir;
    fixtures::write_code_workbook(dir / "coduri.xlsx", {"abc", "fără cifre"});
    // The typed name carries double quotes that the file on disk lacks, so the run succeeds only
    // if the program strips them.
    const Outcome o = run_program(dir, "2\n\"coduri.xlsx\"\n");
    EXPECT_EQ(o.exit_status, 0) << o.err;
    EXPECT_EQ(o.out, MENU + ASK_FILE +
                         "Bulk check finalizat cu succes! 2 invalide.\n"
                         "Rezultatele au fost salvate în rezultat_bulk.xlsx.\n");
    EXPECT_EQ(o.err, "");
    // Row 1 is the heading, so the second code, "fără cifre", has its status in row 3.
    EXPECT_EQ(test::read_written_sheet(dir / "rezultat_bulk.xlsx").cells.at("C3").value,
              "CIF_INVALID");
}

// Re-checking last run's output under another spelling of its name: refused before the
// workbook is read, and the file keeps every byte.
TEST(ConsoleProgram, RefusesToWriteResultsOverTheirInput) {
    ScratchDir dir;
    // The directory must exist for sub/../rezultat_bulk.xlsx to resolve to the workbook beside it.
    fs::create_directory(dir / "sub");
    fixtures::write_code_workbook(dir / "rezultat_bulk.xlsx", {"abc"}, "Coduri de verificat");
    const std::string before = test::read_bytes(dir / "rezultat_bulk.xlsx");
    const Outcome o = run_program(dir, "2\n'sub/../rezultat_bulk.xlsx'\n");
    EXPECT_EQ(o.exit_status, 1);
    EXPECT_EQ(o.out, MENU + ASK_FILE);
    EXPECT_EQ(o.err,
              "Eroare: InputError: Fișierul ales este chiar rezultat_bulk.xlsx, în care se scriu "
              "rezultatele, și ar fi înlocuit. Redenumește-l sau mută-l în alt folder și "
              "încearcă din nou; nu am scris nimic.\n");
    EXPECT_EQ(test::read_bytes(dir / "rezultat_bulk.xlsx"), before);
    // An exact match also catches a stray temporary file left by the refused run.
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"rezultat_bulk.xlsx", "sub"}));
}

}  // namespace
}  // namespace anaf
