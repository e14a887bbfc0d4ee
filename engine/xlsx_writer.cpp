// SPDX-License-Identifier: MIT
// write_workbook: a result table as a one-sheet .xlsx workbook, written with libxlsxwriter in
// constant_memory mode (rows streamed to disk in order) and put in place by an atomic rename.
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "errors.h"
#include "utf8.h"
#include "workbook.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace anaf {

namespace fs = std::filesystem;

namespace {

constexpr const char* SHEET_NAME = "Rezultate";
constexpr std::size_t WIDTH_SAMPLE_ROWS = 300;
constexpr double MIN_COLUMN_WIDTH = 8.0;
constexpr double MAX_COLUMN_WIDTH = 60.0;
constexpr double FILTER_BUTTON_WIDTH = 3.0;    // the autofilter arrow covers part of the header
constexpr std::size_t MAX_CELL_CHARS = 32767;  // Excel's limit for one cell's text

// ---- Text as a workbook can store it ----
//
// XML 1.0 cannot carry most C0 control characters, U+FFFE or U+FFFF. Office Open XML writes
// such a character as "_xHHHH_" and reads every "_xHHHH_" of a text back as that character;
// Excel does exactly that, and so does our reader. So those characters are escaped rather than
// dropped, and the underscore of a literal "_xHHHH_" in the text is escaped as "_x005F_" so
// that it reads back unchanged. (LibreOffice opens such files too; some versions show the
// escapes as written.) Bytes that are not valid UTF-8 become U+FFFD.

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool starts_escape_sequence(std::string_view s, std::size_t i) {
    if (s.size() - i < 7 || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
        return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                       s.begin() + static_cast<std::ptrdiff_t>(i) + 6, is_hex);
}

// A raw CR would come back as LF: XML parsers normalise line ends. So CR is escaped too.
bool needs_escape(char32_t cp) {
    return (cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0xFFFE || cp == 0xFFFF;
}

std::string escape_token(char32_t cp) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string t = "_x";
    for (int shift = 12; shift >= 0; shift -= 4)
        t += HEX[(cp >> shift) & 0xF];
    return t + "_";
}

// Plain printable ASCII without '_' needs no rewriting: the common case, kept cheap.
bool is_plain(std::string_view s) {
    return s.size() <= MAX_CELL_CHARS && std::all_of(s.begin(), s.end(), [](char c) {
               const auto b = static_cast<unsigned char>(c);
               return b < 0x80 && b != '_' && (b >= 0x20 || b == '\t' || b == '\n');
           });
}

// The text as it goes into the sheet, cut to Excel's cell limit (in characters of the written
// form, never inside an escape).
std::string storable_text(std::string_view s) {
    if (is_plain(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size();) {
        const bool literal_escape = starts_escape_sequence(s, i);
        const char32_t cp = decode_utf8(s, i);
        const bool escaped = literal_escape || needs_escape(cp);
        const std::size_t cost = escaped ? 7 : 1;
        if (chars + cost > MAX_CELL_CHARS)
            break;
        chars += cost;
        if (escaped) {
            out += escape_token(cp);
        } else {
            append_utf8(out, cp);
        }
    }
    return out;
}

std::size_t display_width(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// ---- Failures ----

std::string utf8_path(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

[[noreturn]] void throw_for_errno(int err, const std::string& what, const fs::path& path) {
    const std::string message =
        what + ": " + std::generic_category().message(err) + ": '" + utf8_path(path) + "'";
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            throw FileNotFoundError(message);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
        case ETXTBSY:
            throw PermissionError(message);
        default:
            throw Error("OSError", message);
    }
}

void check(lxw_error err, const char* step) {
    if (err != LXW_NO_ERROR) {
        throw Error("WorkbookError", std::string(step) + ": " + lxw_strerror(err));
    }
}

// ---- Platform calls: an exclusive new file, flushing it, replacing the target ----

#ifdef _WIN32

int errno_from_windows(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        default:
            return EIO;
    }
}

// 0, or the errno-style code of the failure.
int create_new_file(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errno_from_windows(GetLastError());
    CloseHandle(h);
    return 0;
}

int flush_file(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errno_from_windows(GetLastError());
    const bool ok = FlushFileBuffers(h) != 0;
    const DWORD code = GetLastError();
    CloseHandle(h);
    return ok ? 0 : errno_from_windows(code);
}

// A target that another program holds open fails here with a sharing violation.
int replace_file(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    return errno_from_windows(GetLastError());
}

int check_target_writable(const fs::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return 0;  // nothing there yet
    if (attrs & FILE_ATTRIBUTE_READONLY)
        return EACCES;
    return 0;
}

void flush_folder(const fs::path&) {}  // MOVEFILE_WRITE_THROUGH already waits for the disk

#else

int create_new_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

int flush_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    return rc == 0 ? 0 : err;
}

int replace_file(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A file that may not be written stays as it is, although the folder would let us replace it.
// A directory in the way is left to the rename, which refuses it.
int check_target_writable(const fs::path& path) {
    if (::access(path.c_str(), F_OK) != 0)
        return errno == ENOENT ? 0 : errno;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

// Makes the rename itself durable; a failure here changes nothing for the caller.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

#endif

// A dot-file beside the target, removed again unless it was renamed into place.
class TempFile {
  public:
    TempFile(const fs::path& folder, const fs::path& target_name) {
        std::random_device rd;
        for (int attempt = 0;; ++attempt) {
            const auto tag = std::uniform_int_distribution<std::uint32_t>()(rd);
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x", tag);
            const std::u8string tag_text(hex, hex + 8);
            path_ = folder / fs::path(u8"." + target_name.u8string() + u8".tmp-" + tag_text);
            const int err = create_new_file(path_);
            if (err == 0)
                return;
            if (err != EEXIST || attempt == 16)
                throw_for_errno(err, "Cannot create", path_);
        }
    }
    ~TempFile() {
        if (!committed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const fs::path& path() const { return path_; }
    void commit() { committed_ = true; }

  private:
    fs::path path_;
    bool committed_ = false;
};

// ---- The sheet ----

struct WorkbookFree {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

// Widths from the header and the first rows: enough to read, never absurdly wide.
std::vector<double> column_widths(const ResultTable& table) {
    const auto& columns = table.columns();
    std::vector<double> width(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        width[c] = static_cast<double>(display_width(columns[c].str())) + FILTER_BUTTON_WIDTH;
    }
    std::vector<const CellValue*> cells;
    const std::size_t sample = std::min(table.row_count(), WIDTH_SAMPLE_ROWS);
    for (std::size_t r = 0; r < sample; ++r) {
        table.row_cells(r, cells);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (!cells[c])
                continue;
            const auto w = static_cast<double>(display_width(text_form(*cells[c]))) + 1.0;
            width[c] = std::max(width[c], w);
        }
    }
    for (double& w : width)
        w = std::clamp(w, MIN_COLUMN_WIDTH, MAX_COLUMN_WIDTH);
    return width;
}

void write_cell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const CellValue& value) {
    if (value.is_bool()) {
        check(worksheet_write_boolean(ws, row, col, value.as_bool() ? 1 : 0, nullptr), "cell");
    } else if (value.is_int()) {
        // Excel keeps every number as a double; CIF numbers and the service's counts fit.
        check(worksheet_write_number(ws, row, col, static_cast<double>(value.as_int()), nullptr),
              "cell");
    } else if (value.is_double() && std::isfinite(value.as_double())) {
        check(worksheet_write_number(ws, row, col, value.as_double(), nullptr), "cell");
    } else if (value.is_double()) {
        // A workbook has no infinity or NaN; keep what the value said as text.
        const std::string text = text_form(value);
        check(worksheet_write_string(ws, row, col, text.c_str(), nullptr), "cell");
    } else if (value.is_text() && !value.as_text().empty()) {
        const std::string text = storable_text(value.as_text());
        check(worksheet_write_string(ws, row, col, text.c_str(), nullptr), "cell");
    }
}

void write_header(lxw_workbook* wb, lxw_worksheet* ws, const ResultTable& table) {
    lxw_format* bold = workbook_add_format(wb);
    if (!bold)
        throw Error("WorkbookError", "Cannot create the header format");
    format_set_bold(bold);
    const auto widths = column_widths(table);
    const auto& columns = table.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        check(worksheet_set_column(ws, col, col, widths[c], nullptr), "column width");
        const std::string name = storable_text(columns[c].str());
        check(worksheet_write_string(ws, 0, col, name.c_str(), bold), "header");
    }
    const auto last_col = static_cast<lxw_col_t>(columns.size() - 1);
    check(worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(table.row_count()), last_col),
          "autofilter");
    worksheet_freeze_panes(ws, 1, 0);
}

void write_rows(lxw_worksheet* ws, const ResultTable& table) {
    std::vector<const CellValue*> cells;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        table.row_cells(r, cells);
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c])
                write_cell(ws, row, static_cast<lxw_col_t>(c), *cells[c]);
        }
    }
}

void check_fits_sheet(const ResultTable& table) {
    if (table.columns().size() > LXW_COL_MAX) {
        throw Error("WorkbookError", "The table has more columns than a worksheet holds");
    }
    if (!table.columns().empty() && table.row_count() + 1 > LXW_ROW_MAX) {
        throw Error("WorkbookError", "The table has more rows than a worksheet holds");
    }
}

void write_xlsx(const ResultTable& table, const fs::path& file) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const std::string name = utf8_path(file);
    WorkbookPtr wb(workbook_new_opt(name.c_str(), &options));
    if (!wb)
        throw Error("WorkbookError", "Cannot start a workbook");
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), SHEET_NAME);
    if (!ws)
        throw Error("WorkbookError", "Cannot add a worksheet");
    if (!table.columns().empty()) {
        write_header(wb.get(), ws, table);
        write_rows(ws, table);
    }
    // workbook_close frees the workbook whatever it returns.
    check(workbook_close(wb.release()), "Cannot save the workbook");
}

}  // namespace

void write_workbook(const ResultTable& table, const fs::path& path) {
    check_fits_sheet(table);
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw_for_errno(ec.default_error_condition().value(), "Cannot reach the folder", folder);
    }
    if (!fs::is_directory(st))
        throw_for_errno(ENOENT, "No such folder", folder);
    if (const int err = check_target_writable(path); err != 0) {
        throw_for_errno(err, "Cannot write", path);
    }
    TempFile temp(folder, path.filename());
    write_xlsx(table, temp.path());
    if (const int err = flush_file(temp.path()); err != 0) {
        throw_for_errno(err, "Cannot flush", temp.path());
    }
    if (const int err = replace_file(temp.path(), path); err != 0) {
        throw_for_errno(err, "Cannot replace", path);
    }
    temp.commit();
    flush_folder(folder);
}

}  // namespace anaf
