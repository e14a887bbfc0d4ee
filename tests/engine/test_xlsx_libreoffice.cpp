// SPDX-License-Identifier: MIT
// LibreOffice opens what the writer writes: the workbook converted to CSV by soffice
// shows every cell as written. Skipped where LibreOffice is not installed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/result_table.h>
#include <anaf/workbook.h>

#include "scratch_dir.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

bool soffice_available() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(XlsxLibreOffice, OpensTheWorkbookWithEveryCellAsWritten) {
    if (!soffice_available()) {
        GTEST_SKIP() << "soffice not found (Debian: libreoffice-calc-nogui)";
    }
    std::vector<ResultRow> rows;
    const auto add = [&](CellValue a, CellValue b, CellValue c) {
        ResultRow row;
        row.append("CIF_Original", std::move(a));
        row.append("CIF_Curat", std::move(b));
        row.append("Denumire", std::move(c));
        rows.push_back(std::move(row));
    };
    add(CellValue("0012"), CellValue(12), CellValue("Ștefan & <Fiii> \"ț\""));
    add(CellValue("RO 123"), CellValue(45.5), CellValue(true));
    add(CellValue(), CellValue(false), CellValue("=1+2"));
    add(CellValue(" spațiu "), CellValue(-4200000000), CellValue(""));
    ScratchDir dir;
    write_workbook(ResultTable::from_rows(std::move(rows)), dir / "rezultat.xlsx");

    // A profile of its own, so a first start neither needs nor touches the user's. Filter
    // options: comma, double quote, UTF-8, from row 1; every text quoted.
    const std::string command = "cd '" + dir.path().string() +
                                "' && soffice -env:UserInstallation=file://" +
                                (dir / "profile").string() +
                                " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,"
                                "76,1,,0,true' rezultat.xlsx >soffice.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_text(dir / "soffice.log");
    const std::string csv = read_text(dir / "rezultat.csv");
    EXPECT_EQ(csv,
              "\"CIF_Original\",\"CIF_Curat\",\"Denumire\"\n"
              "\"0012\",12,\"Ștefan & <Fiii> \"\"ț\"\"\"\n"
              "\"RO 123\",45.5,TRUE\n"
              ",FALSE,\"=1+2\"\n"
              "\" spațiu \",-4200000000,\n")
        << read_text(dir / "soffice.log");
}

}  // namespace
}  // namespace anaf
