// SPDX-License-Identifier: MIT
// Helpers of the answer store's tests: a home folder for the store, a look into the file
// with plain SQL, and a cell-by-cell comparison of result tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <anaf/result_table.h>

#include "scratch_dir.h"
#include "store/sqlite_db.h"

namespace anaf::test {

// Points VERIFICARE_CIF_HOME at `folder` for the life of the object.
class HomeGuard {
  public:
    explicit HomeGuard(const std::filesystem::path& folder)
        : home_("VERIFICARE_CIF_HOME", utf8_path(folder)) {}

  private:
    static std::string utf8_path(const std::filesystem::path& folder) {
        const std::u8string utf8 = folder.u8string();
        return {utf8.begin(), utf8.end()};
    }

    EnvGuard home_;
};

// The first column of the first row of `sql` on the store file, as text.
inline std::string query_text(const std::filesystem::path& file, const std::string& sql) {
    Database db(file);
    Statement s(db.handle(), sql);
    return s.step() ? std::string(s.text(0)) : std::string();
}

inline std::int64_t query_int(const std::filesystem::path& file, const std::string& sql) {
    Database db(file);
    Statement s(db.handle(), sql);
    return s.step() ? s.int64(0) : -1;
}

inline ::testing::AssertionResult same_table(const ResultTable& a, const ResultTable& b) {
    if (a.columns() != b.columns()) {
        return ::testing::AssertionFailure() << "the columns differ";
    }
    if (a.row_count() != b.row_count()) {
        return ::testing::AssertionFailure()
               << "rows: " << a.row_count() << " against " << b.row_count();
    }
    for (std::size_t r = 0; r < a.row_count(); ++r) {
        for (const ColumnName& c : a.columns()) {
            if (!(a.cell(r, c) == b.cell(r, c))) {
                return ::testing::AssertionFailure() << "row " << r << ", column " << c.str();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace anaf::test
