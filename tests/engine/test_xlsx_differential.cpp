// SPDX-License-Identifier: MIT
// The workbook writer against the workbooks the previous writer (libxlsxwriter) made of the
// same tables, kept in writer_references/: every cell must read back the same, through our
// reader and through openpyxl.
//
// ANAF_WRITE_REFERENCES=FOLDER test_xlsx_differential writes the reference workbooks with
// the engine's current writer instead of comparing; the ones kept were written so with
// libxlsxwriter 1.1.4 (commit 449926c, the last that wrote workbooks with it).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <anaf/workbook.h>

#include "scratch_dir.h"
#include "workbook/sheet_readers.h"
#include "writer_tables.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const fs::path REFERENCES = ANAF_WRITER_REFERENCES;
const fs::path CORPUS = ANAF_FUZZ_CORPUS;

// Row 1 and every row below it, all columns, as our reader hands them out.
detail::SheetColumns read_all(const fs::path& path) {
    detail::FilePtr file(std::fopen(path.string().c_str(), "rb"));
    if (!file) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return detail::read_xlsx_columns(std::move(file), [](const std::vector<CellValue>& header) {
        std::vector<std::optional<std::size_t>> all;
        for (std::size_t c = 0; c < header.size(); ++c) {
            all.emplace_back(c);
        }
        return all;
    });
}

// The previous writer printed numbers to 16 significant digits; ours writes the shortest
// text that reads back as the same double. Either is the same number to 16 digits.
bool same_number(double previous, double ours) {
    if (previous == ours) {
        return true;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.16G", ours);
    return std::strtod(text, nullptr) == previous;
}

bool same_cell(const CellValue& previous, const CellValue& ours) {
    if (previous.is_double() && ours.is_double()) {
        return same_number(previous.as_double(), ours.as_double());
    }
    return previous == ours;
}

std::string shown(const CellValue& v) {
    return v.is_empty() ? "(empty)" : v.is_text() ? "\"" + v.as_text() + "\"" : text_form(v);
}

void expect_same_through_our_reader(const fs::path& previous, const fs::path& ours) {
    const auto a = read_all(previous);
    const auto b = read_all(ours);
    ASSERT_EQ(a.header.size(), b.header.size());
    for (std::size_t c = 0; c < a.header.size(); ++c) {
        EXPECT_TRUE(same_cell(a.header[c], b.header[c])) << "header " << c;
    }
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.cells.size(), b.cells.size());
    int reported = 0;
    for (std::size_t i = 0; i < a.cells.size() && reported < 10; ++i) {
        if (!same_cell(a.cells[i], b.cells[i])) {
            ADD_FAILURE() << "row " << i / a.width + 2 << " column " << i % a.width << ": "
                          << shown(a.cells[i]) << " before, " << shown(b.cells[i]) << " now";
            ++reported;
        }
    }
}

// ---- openpyxl ----

// Debian's interpreter: the one python3-openpyxl installs into.
const std::string PYTHON = "/usr/bin/python3";

bool openpyxl_available() {
    return std::system((PYTHON + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0;
}

// One interpreter for all the workbooks: starting one per workbook would take most of the
// test's time.
nlohmann::json openpyxl_sheets(const std::vector<fs::path>& workbooks) {
    std::string command = PYTHON + " '" ANAF_OPENPYXL_CELLS "'";
    for (const fs::path& w : workbooks) {
        command += " '" + w.string() + "'";
    }
    command += " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + PYTHON);
    }
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        out.append(buffer, n);
    }
    auto sheets = nlohmann::json::parse(out, nullptr, false);
    if (sheets.is_discarded() || sheets.size() != workbooks.size()) {
        throw std::runtime_error("openpyxl failed: " + out.substr(0, 4000));
    }
    return sheets;
}

bool same_openpyxl_cell(const nlohmann::json& previous, const nlohmann::json& ours) {
    if (previous.is_array() && ours.is_array() && previous[0] == "n" && ours[0] == "n") {
        return same_number(previous[1].get<double>(), ours[1].get<double>());
    }
    return previous == ours;
}

void expect_same_through_openpyxl(const nlohmann::json& a, const nlohmann::json& b) {
    EXPECT_EQ(a["sheet"], b["sheet"]);
    const auto& ra = a["rows"];
    const auto& rb = b["rows"];
    ASSERT_EQ(ra.size(), rb.size());
    int reported = 0;
    for (std::size_t r = 0; r < ra.size() && reported < 10; ++r) {
        ASSERT_EQ(ra[r].size(), rb[r].size()) << "row " << r + 1;
        for (std::size_t c = 0; c < ra[r].size(); ++c) {
            if (!same_openpyxl_cell(ra[r][c], rb[r][c])) {
                ADD_FAILURE() << "openpyxl, row " << r + 1 << " column " << c << ": "
                              << ra[r][c].dump() << " before, " << rb[r][c].dump() << " now";
                ++reported;
            }
        }
    }
}

TEST(XlsxDifferential, EveryCellReadsBackAsThePreviousWriterWroteIt) {
    const auto tables = test::writer_tables(CORPUS);
    if (const char* out = std::getenv("ANAF_WRITE_REFERENCES")) {
        fs::create_directories(out);
        for (const auto& t : tables) {
            write_workbook(t.table, fs::path(out) / (t.name + ".xlsx"));
        }
        GTEST_SKIP() << "references written to " << out;
    }
    // Seeds added to the corpora since the references were made have none: they are passed
    // over. Every reference must still have its table.
    std::set<std::string> unmatched;
    for (const auto& entry : fs::directory_iterator(REFERENCES)) {
        unmatched.insert(entry.path().stem().string());
    }
    ScratchDir dir;
    std::vector<fs::path> previous, ours;
    std::vector<std::string> names;
    for (const auto& t : tables) {
        if (unmatched.erase(t.name) == 0) {
            continue;
        }
        SCOPED_TRACE(t.name);
        names.push_back(t.name);
        previous.push_back(REFERENCES / (t.name + ".xlsx"));
        ours.push_back(dir / (t.name + ".xlsx"));
        write_workbook(t.table, ours.back());
        expect_same_through_our_reader(previous.back(), ours.back());
    }
    for (const std::string& name : unmatched) {
        ADD_FAILURE() << "a reference without its table: " << name;
    }
    if (!openpyxl_available()) {
        GTEST_SKIP() << "python3 with openpyxl is missing (scripts/install-deps.sh installs it); "
                        "compared through our reader only";
    }
    const auto sheets_before = openpyxl_sheets(previous), sheets_now = openpyxl_sheets(ours);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        expect_same_through_openpyxl(sheets_before[i], sheets_now[i]);
    }
}

}  // namespace
}  // namespace anaf
