// SPDX-License-Identifier: MIT
// The menu in-process: answers on a string stream, the fake service, a scratch current folder.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/errors.h>

#include "fake_anaf_service.h"
#include "menu.h"
#include "scratch_dir.h"
#include "sheet_xml.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string MENU =
    "1 - Verificare CIF unic\n2 - Verificare listă CIF-uri (Excel)\nAlege opțiunea: ";
const std::string ASK_CODE = "Introdu CIF (acceptă orice format, îl curăț automat): ";
const std::string ASK_FILE = "Introdu numele fișierului Excel (ex: cifuri.xlsx): ";
const std::string SAVED = "Fișier salvat: rezultat_single.xlsx\n";
const std::string INVALID = "Opțiune invalidă.\n";
// What a single check of 123 says of the fake's plain record before the file is saved.
const std::string STANDING_123 =
    "Denumire: EXEMPLU 123 S.R.L.\nStatus: OK\nPlătitor TVA: DA\nTVA la încasare: NU\n"
    "Inactiv: NU\nSplit TVA: NU\ne-Factura: DA\n";
// What a run over in/coduri.xlsx says once it is done: RO 123 fails the check digit.
const std::string CODES_DONE =
    "Batch 1/1: 1 CIF-uri\n"
    "Bulk check finalizat cu succes! 1 OK, 1 invalid. "
    "1 cod are cifra de control greșită: verificați-l.\n"
    "Coduri de verificat: RO 123\n"
    "Rezultatele au fost salvate în rezultat_bulk.xlsx.\n";

struct Case {
    std::string name;
    std::string input;
    std::function<void(const ScratchDir&)> prepare = [](const ScratchDir&) {};
    std::string output;
    std::string failure_kind;  // empty: the menu returns 0
    std::vector<std::vector<std::int64_t>> asked;
    // The cells expected in the file the run leaves, by reference; an empty text means no such
    // cell. nullopt: the run writes no such file (one left from before stays as it was).
    std::optional<std::map<std::string, std::string>> single_cells;
    std::optional<std::map<std::string, std::string>> bulk_cells;
};

void expect_cells(const fs::path& file,
                  const std::optional<std::map<std::string, std::string>>& cells) {
    SCOPED_TRACE(file.filename().string());
    if (!cells) {
        EXPECT_FALSE(fs::is_regular_file(file) && test::read_bytes(file) != "old");
        return;
    }
    ASSERT_TRUE(fs::exists(file));
    const auto sheet = test::read_written_sheet(file);
    for (const auto& [ref, value] : *cells) {
        const auto it = sheet.cells.find(ref);
        if (value.empty()) {
            EXPECT_EQ(it, sheet.cells.end()) << ref;
        } else {
            ASSERT_NE(it, sheet.cells.end()) << ref;
            EXPECT_EQ(it->second.value, value) << ref;
        }
    }
}

void make_codes(const ScratchDir& d) {
    fs::create_directory(d / "in");
    fixtures::write_code_workbook(d / "in" / "coduri.xlsx", {"RO 123", "abc"});
}

TEST(ConsoleMenu, RunsOneChoiceAndLeavesItsWorkbook) {
    const std::vector<Case> cases = {
        {"single check, blanks kept in CIF_Original",
         " 1 \n  RO 123  \n",
         [](const ScratchDir& d) { test::write_bytes(d / "rezultat_single.xlsx", "old"); },
         MENU + ASK_CODE + STANDING_123 + SAVED,
         "",
         {{123}},
         std::map<std::string, std::string>{
             {"A1", "CIF_Original"}, {"A2", "  RO 123  "}, {"B2", "123"}, {"C2", "OK"}},
         std::nullopt},
        {"single check of a code without digits",
         "1\nRO\n",
         {},
         MENU + ASK_CODE + "Status: CIF_INVALID\n" + SAVED,
         "",
         {},
         std::map<std::string, std::string>{
             {"A2", "RO"}, {"B2", ""}, {"C2", "CIF_INVALID"}, {"D1", ""}},
         std::nullopt},
        {"bulk check, result in the current folder",
         "2\n  in/coduri.xlsx \n",
         make_codes,
         MENU + ASK_FILE + CODES_DONE,
         "",
         {{123}},
         std::nullopt,
         std::map<std::string, std::string>{
             {"A2", "RO 123"}, {"C2", "OK"}, {"A3", "abc"}, {"C3", "CIF_INVALID"}, {"A4", ""}}},
        {"bulk check of a path pasted in quotes",
         "2\n \"in/coduri.xlsx\" \n",
         make_codes,
         MENU + ASK_FILE + CODES_DONE,
         "",
         {{123}},
         std::nullopt,
         std::map<std::string, std::string>{{"A2", "RO 123"}, {"C2", "OK"}}},
        {"bulk check of a path under the home folder, in single quotes",
         "2\n'~/in/coduri.xlsx'\n",
         [](const ScratchDir& d) {
             make_codes(d);
             fs::create_directory(d / "home");
             fs::rename(d / "in", d / "home" / "in");
         },
         MENU + ASK_FILE + CODES_DONE,
         "",
         {{123}},
         std::nullopt,
         std::map<std::string, std::string>{{"A2", "RO 123"}, {"C2", "OK"}}},
        {"bulk check of a list whose row 1 holds a valid code",
         "2\nfara_antet.xlsx\n",
         [](const ScratchDir& d) {
             fixtures::write_rows_workbook(d / "fara_antet.xlsx", {{14399840}, {18547290}});
         },
         MENU + ASK_FILE +
             "Batch 1/1: 1 CIF-uri\nBulk check finalizat cu succes! 1 OK.\n"
             "Rândul 1 este tratat ca antet și nu a fost verificat: 14399840.\n"
             "Rezultatele au fost salvate în rezultat_bulk.xlsx.\n",
         "",
         {{18547290}},
         std::nullopt,
         std::map<std::string, std::string>{{"A2", "18547290"}, {"C2", "OK"}, {"A3", ""}}},
        {"bulk check of a missing workbook",
         "2\nlipsa.xlsx\n",
         [](const ScratchDir& d) { test::write_bytes(d / "rezultat_bulk.xlsx", "old"); },
         MENU + ASK_FILE,
         "FileNotFoundError",
         {},
         std::nullopt,
         std::nullopt},
        // Found out before anything is asked.
        {"single result that cannot be saved",
         "1\nRO 123\n",
         [](const ScratchDir& d) { fs::create_directory(d / "rezultat_single.xlsx"); },
         MENU + ASK_CODE,
         "PermissionError",
         {},
         std::nullopt,
         std::nullopt},
        {"option with a leading zero",
         "01\n",
         {},
         MENU + INVALID,
         "",
         {},
         std::nullopt,
         std::nullopt},
        {"option that is a letter",
         "a\n1\n",
         {},
         MENU + INVALID,
         "",
         {},
         std::nullopt,
         std::nullopt},
        {"empty option", "\n", {}, MENU + INVALID, "", {}, std::nullopt, std::nullopt},
        {"option on a last line without a line end",
         "3",
         {},
         MENU + INVALID,
         "",
         {},
         std::nullopt,
         std::nullopt},
        {"no input at all", "", {}, MENU, "EOFError", {}, std::nullopt, std::nullopt},
        {"input ends before the code",
         "1\n",
         {},
         MENU + ASK_CODE,
         "EOFError",
         {},
         std::nullopt,
         std::nullopt},
        {"input ends before the file name",
         "2\n",
         {},
         MENU + ASK_FILE,
         "EOFError",
         {},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.prepare) {
            c.prepare(dir);
        }
        test::CurrentDirGuard cwd(dir.path());
#ifdef _WIN32
        test::EnvGuard home("USERPROFILE", (dir / "home").string());
#else
        test::EnvGuard home("HOME", (dir / "home").string());
#endif
        test::FakeAnafService service;
        EngineOptions options;
        options.api_url = service.url();
        options.hooks.sleep = [](double) {};
        std::istringstream in(c.input);
        std::ostringstream out;
        std::string kind;
        try {
            EXPECT_EQ(run_console_menu(in, out, options), 0);
        } catch (const Error& e) {
            kind = e.kind_name();
        }
        EXPECT_EQ(kind, c.failure_kind);
        EXPECT_EQ(out.str(), c.output);
        std::vector<std::vector<std::int64_t>> asked;
        for (const auto& r : service.requests()) {
            asked.push_back(r.cuis);
        }
        EXPECT_EQ(asked, c.asked);
        expect_cells(dir / "rezultat_single.xlsx", c.single_cells);
        expect_cells(dir / "rezultat_bulk.xlsx", c.bulk_cells);
        EXPECT_FALSE(fs::exists(dir / "in" / "rezultat_bulk.xlsx"));
    }
}

// A company ANAF lists as inactive and not paying VAT is told as such, fact by fact.
TEST(ConsoleMenu, SingleCheckTellsTheCompanysStanding) {
    ScratchDir dir;
    test::CurrentDirGuard cwd(dir.path());
    test::FakeAnafService service;
    service.set_record_edit(123, [](nlohmann::json& r) {
        r["inregistrare_scop_Tva"]["scpTVA"] = false;
        r["stare_inactiv"]["statusInactivi"] = true;
        r["inregistrare_SplitTVA"]["statusSplitTVA"] = true;
        r["date_generale"]["statusRO_e_Factura"] = nullptr;
    });
    EngineOptions options;
    options.api_url = service.url();
    options.hooks.sleep = [](double) {};
    options.store.folder = dir / "istoric";
    std::istringstream in("1\n123\n");
    std::ostringstream out;
    EXPECT_EQ(run_console_menu(in, out, options), 0);
    EXPECT_EQ(out.str(), MENU + ASK_CODE +
                             "Denumire: EXEMPLU 123 S.R.L.\nStatus: OK\nPlătitor TVA: NU\n"
                             "TVA la încasare: NU\nInactiv: DA\nSplit TVA: DA\n" +
                             SAVED);
}

// The menu keeps its dialogue with the answer store: its bulk choice asks every number again
// although today's answers are stored, and a store it cannot use is named on the error
// stream only, in one line.
TEST(ConsoleMenu, StoreNeitherChangesTheDialogueNorSkipsNumbers) {
    ScratchDir dir;
    make_codes(dir);
    test::CurrentDirGuard cwd(dir.path());
    test::FakeAnafService service;
    EngineOptions options;
    options.api_url = service.url();
    options.hooks.sleep = [](double) {};
    const auto run = [&](const fs::path& store_folder) {
        options.store.folder = store_folder;
        std::istringstream in("2\nin/coduri.xlsx\n");
        std::ostringstream out, err;
        EXPECT_EQ(run_console_menu(in, out, options, err), 0);
        EXPECT_EQ(out.str(), MENU + ASK_FILE + CODES_DONE);
        return err.str();
    };
    EXPECT_EQ(run(dir / "istoric"), "");
    EXPECT_EQ(run(dir / "istoric"), "");
    EXPECT_EQ(service.request_count(), 2u);

    const std::string err = run(dir / "in" / "coduri.xlsx" / "istoric");
    EXPECT_EQ(err.rfind("Istoricul", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    expect_cells(dir / "rezultat_bulk.xlsx", std::map<std::string, std::string>{{"C2", "OK"}});
}

// What the menu's bulk choice of in/coduri.xlsx (current folder) did while ANAF answered 503
// to every request: no answer store, no waits.
struct RunWhileDown {
    int exit_code = 0;
    std::string out;
    std::string err;
    std::size_t requests = 0;
};

RunWhileDown bulk_while_anaf_is_down() {
    test::FakeAnafService service;
    service.set_handler([](const test::RecordedRequest&) {
        test::FakeReply down;
        down.status = 503;
        return down;
    });
    EngineOptions options;
    options.api_url = service.url();
    options.hooks.sleep = [](double) {};
    options.store.enabled = false;
    std::istringstream in("2\nin/coduri.xlsx\n");
    std::ostringstream out, err;
    const int exit_code = run_console_menu(in, out, options, err);
    return {exit_code, out.str(), err.str(), service.request_count()};
}

// A run in which ANAF answered nothing is no success: the closing line says how many codes
// got no answer, the check-digit warning does not claim they were checked, and the menu
// exits 3 as the command line's bulk does.
TEST(ConsoleMenu, BulkWithoutAnswersSaysSoAndExitsThree) {
    ScratchDir dir;
    make_codes(dir);
    test::CurrentDirGuard cwd(dir.path());
    const RunWhileDown run = bulk_while_anaf_is_down();
    EXPECT_EQ(run.exit_code, 3);
    const std::string& said = run.out;
    EXPECT_NE(said.find("Bulk check finalizat, dar 1 cod nu a primit răspuns de la ANAF. "),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("cu succes"), std::string::npos) << said;
    expect_cells(dir / "rezultat_bulk.xlsx", std::map<std::string, std::string>{{"A2", "RO 123"}});
}

// ANAF down for three batches in a row: the menu stops asking, says why on standard error,
// saves the workbook with the rest unasked and exits 3.
TEST(ConsoleMenu, AnOutageStopsTheRunAndSaysSo) {
    ScratchDir dir;
    fs::create_directory(dir / "in");
    fixtures::write_code_workbook(dir / "in" / "coduri.xlsx", fixtures::numbered_codes(1, 350));
    test::CurrentDirGuard cwd(dir.path());
    const RunWhileDown run = bulk_while_anaf_is_down();
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err,
              "ANAF nu răspunde: verificarea s-a oprit după 3 loturi fără răspuns. Rulați din nou "
              "mai târziu: se vor întreba doar codurile rămase.\n");
    EXPECT_EQ(run.requests, 27u);
    expect_cells(dir / "rezultat_bulk.xlsx",
                 std::map<std::string, std::string>{{"C302", "FARA_RASPUNS_DUPA_RETRY"}});
}

}  // namespace
}  // namespace anaf
