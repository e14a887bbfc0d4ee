// SPDX-License-Identifier: MIT
#include "workbook/text_file_output.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <anaf/errors.h>

#include "util/system_error_text.h"
#include "workbook/atomic_replace.h"

namespace anaf::detail {

namespace {

[[noreturn]] void refused(const std::string& where) {
    const int err = errno;
    throw OsError("Nu am putut scrie " + where + (err ? ": " + system_error_text(err) : ""));
}

}  // namespace

void put_text(std::ostream& out, std::string_view text) {
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        refused("the output");
    }
}

void finish_text(std::ostream& out) {
    errno = 0;
    out.flush();
    if (!out) {
        refused("the output");
    }
}

void write_text_file(const std::filesystem::path& path,
                     const std::function<void(std::ostream&)>& write) {
    replace_atomically(path, [&](const std::filesystem::path& temp) {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file) {
            refused("'" + utf8_path(temp) + "'");
        }
        write(file);
        errno = 0;
        file.close();
        if (!file) {
            refused("'" + utf8_path(temp) + "'");
        }
    });
}

}  // namespace anaf::detail
