// SPDX-License-Identifier: MIT
// The Windows side of replacing a workbook, built with mingw-w64 and run under Wine: a target
// that another program holds open (as Excel does) is refused with a Romanian message and keeps
// its old content; once it is closed the replacement goes through; names outside the ANSI
// code page work.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <anaf/errors.h>

#include "workbook/atomic_replace.h"

namespace fs = std::filesystem;

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void replace_with(const fs::path& target, const std::string& text) {
    anaf::replace_atomically(
        target, [&](anaf::detail::FilePtr out) { std::fputs(text.c_str(), out.get()); });
}

std::size_t files_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / L"anaf_replace_held";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // "Declarații ș.xlsx": letters outside the ANSI code page.
    const fs::path target = folder / fs::path(u8"Declara\u021Bii \u0219.xlsx");
    write_text(target, "old");

    // Excel opens a workbook without FILE_SHARE_DELETE: the file may not be renamed over.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    expect(held != INVALID_HANDLE_VALUE, "the target opens");
    bool refused = false;
    try {
        replace_with(target, "new");
    } catch (const anaf::PermissionError& e) {
        refused = std::string(e.what()).find("Excel") != std::string::npos;
        std::printf("refused: %s\n", e.what());
    } catch (const std::exception& e) {
        std::printf("other failure: %s\n", e.what());
    }
    expect(refused, "a held target is refused with the Romanian message");
    CloseHandle(held);
    expect(content(target) == "old", "the held target keeps its old content");
    expect(files_in(folder) == 1, "no temporary file is left beside it");

    replace_with(target, "new");
    expect(content(target) == "new", "a closed target is replaced");
    expect(files_in(folder) == 1, "only the target is left");

    fs::remove_all(folder);
    std::printf(failures == 0 ? "all passed\n" : "%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
