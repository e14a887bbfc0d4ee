// SPDX-License-Identifier: MIT
// Result tables as CSV and JSON text: exact bytes for every kind of cell, and files replaced
// only when the new text is complete.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <anaf/errors.h>
#include <anaf/table_output.h>

#include "scratch_dir.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;

// Two rows over five columns; the second row lacks the last column.
ResultTable mixed_table() {
    ResultRow a;
    a.set("CIF_Original", "RO 1,2");
    a.set("CIF_Curat", 12);
    a.set("Status", "OK");
    a.set("Denumire", "Firma \"Ștefan\"\r\nSRL");
    a.set("Valoare", 0.5);
    ResultRow b;
    b.set("CIF_Original", "=HYPERLINK(\"x\")");
    b.set("CIF_Curat", "");
    b.set("Status", "CIF_INVALID");
    b.set("Denumire", true);
    return ResultTable::from_rows({a, b});
}

TEST(TableOutput, CsvIsWhatExcelReads) {
    std::ostringstream out;
    write_csv(mixed_table(), out);
    EXPECT_EQ(out.str(),
              "\xEF\xBB\xBF"
              "CIF_Original,CIF_Curat,Status,Denumire,Valoare\r\n"
              "\"RO 1,2\",12,OK,\"Firma \"\"Ștefan\"\"\r\nSRL\",0.5\r\n"
              "\"'=HYPERLINK(\"\"x\"\")\",,CIF_INVALID,True,\r\n");
}

TEST(TableOutput, JsonKeepsKindsAndColumnOrder) {
    std::ostringstream out;
    write_json(mixed_table(), out);
    EXPECT_EQ(out.str(),
              "[\n"
              R"({"CIF_Original":"RO 1,2","CIF_Curat":12,"Status":"OK",)"
              R"("Denumire":"Firma \"Ștefan\"\r\nSRL","Valoare":0.5},)"
              "\n"
              R"j({"CIF_Original":"=HYPERLINK(\"x\")","CIF_Curat":null,"Status":"CIF_INVALID",)j"
              R"("Denumire":true,"Valoare":null})"
              "\n]\n");

    // Bytes that are not UTF-8 (a code as typed on a console in another code page) still
    // give JSON that parses; an empty table is an empty array.
    ResultRow odd;
    odd.set("CIF_Original", std::string("RO\xFF 7"));
    std::ostringstream odd_out;
    write_json(ResultTable::from_rows({odd}), odd_out);
    EXPECT_EQ(nlohmann::json::parse(odd_out.str())[0]["CIF_Original"], "RO\uFFFD 7");
    std::ostringstream empty_out;
    write_json(ResultTable(), empty_out);
    EXPECT_EQ(empty_out.str(), "[]\n");
}

TEST(TableOutput, FilesAreReplacedWholeOrNotAtAll) {
    test::ScratchDir dir;
    test::write_bytes(dir / "r.json", "old");
    write_json_file(mixed_table(), dir / "r.json");
    EXPECT_EQ(nlohmann::json::parse(test::read_bytes(dir / "r.json")).size(), 2u);
    write_csv_file(mixed_table(), dir / "r.csv");
    EXPECT_EQ(test::read_bytes(dir / "r.csv").substr(0, 15),
              "\xEF\xBB\xBF"
              "CIF_Original");
    EXPECT_THROW(write_csv_file(mixed_table(), dir / "lipsa" / "r.csv"), FileNotFoundError);
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"r.csv", "r.json"}));

    std::ostringstream refused;
    refused.setstate(std::ios::badbit);
    try {
        write_json(mixed_table(), refused);
        ADD_FAILURE() << "no failure";
    } catch (const OsError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::os);
    }
}

}  // namespace
}  // namespace anaf
