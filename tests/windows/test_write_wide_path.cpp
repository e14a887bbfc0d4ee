// SPDX-License-Identifier: MIT
// The workbook writer on Windows, built with mingw-w64 and run under Wine: a workbook whose
// folder and name lie outside the ANSI code page is written where it was asked (the path
// reaches Windows as UTF-16), whole, and replaces the file that was there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "workbook/atomic_replace.h"
#include "workbook/xlsx/sheet_stream_writer.h"

namespace fs = std::filesystem;

namespace {

std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_sheet(const fs::path& path) {
    anaf::replace_atomically(path, [&](anaf::detail::FilePtr out) {
        anaf::detail::SheetSetup setup;
        setup.name = "Rezultate";
        anaf::detail::SheetStreamWriter sheet(std::move(out), path, setup);
        sheet.add_row({anaf::CellView::of_text("CIF"), anaf::CellView::of_text("Denumire")});
        for (std::int64_t i = 0; i < 5000; ++i) {
            sheet.add_row({anaf::CellView(i), anaf::CellView::of_text("Ștefan țesături 日本")});
        }
        sheet.finish();
    });
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / fs::path(u8"verificare-cif-scrie-ș日本");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path target = folder / fs::path(u8"rezultate-ț-日本.xlsx");
    std::ofstream(target, std::ios::binary) << "vechi";
    int failures = 0;
    try {
        write_sheet(target);
        const std::string bytes = content(target);
        // A zip: local header first, end of the central directory 22 bytes from the end.
        if (bytes.size() < 1000 || bytes.compare(0, 4, "PK\x03\x04") != 0 ||
            bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") != 0) {
            std::printf("FAILED: the workbook is not a whole zip (%zu bytes)\n", bytes.size());
            ++failures;
        }
        std::size_t entries = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            (void)e;
            ++entries;
        }
        if (entries != 1) {
            std::printf("FAILED: %zu files in the folder, not the workbook alone\n", entries);
            ++failures;
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ++failures;
    }
    fs::remove_all(folder);
    std::printf("%s\n",
                failures == 0 ? "test_write_wide_path: ok" : "test_write_wide_path: FAILED");
    return failures == 0 ? 0 : 1;
}
