// SPDX-License-Identifier: MIT
#include "workbook/text_file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>

#include <anaf/errors.h>

#include "util/system_error_text.h"
#include "workbook/atomic_replace.h"

namespace anaf::detail {

namespace {

// Writes text to an output stream or, through a stream buffer laid over a C FILE, to a file that
// replace_atomically hands in. put_text and finish_text clear errno, act, then test the stream, so
// that refused() adds a system reason only when this operation set one. write_text_file runs the
// caller's callback on such a stream and closes the file itself.
[[noreturn]] void refused(const std::string& where) {
    const int err = errno;
    throw OsError("Nu am putut scrie " + where + (err ? ": " + system_error_text(err) : ""));
}

}  // namespace

void put_text(std::ostream& out, std::string_view text) {
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        refused("rezultatul");
    }
}

void finish_text(std::ostream& out) {
    errno = 0;
    out.flush();
    if (!out) {
        refused("rezultatul");
    }
}

namespace {

// An output stream's buffer writing into a C stream (which buffers itself).
class FileBuffer : public std::streambuf {
  public:
    explicit FileBuffer(std::FILE* file) : file_(file) {}

  protected:
    int_type overflow(int_type c) override {
        // An eof argument brings no character to write, and returning eof would signal failure,
        // hence not_eof.
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // A count below n makes ostream::write set badbit, which put_text tests.
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), file_));
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

  private:
    std::FILE* file_;
};

}  // namespace

void write_text_file(const std::filesystem::path& path,
                     const std::function<void(std::ostream&)>& write) {
    replace_atomically(path, [&](FilePtr file) {
        FileBuffer buffer(file.get());
        std::ostream out(&buffer);
        write(out);
        errno = 0;
        // fclose writes out what the C stream still buffers, so a full disk may show only here;
        // release() first keeps FilePtr from closing the file a second time.
        if (std::fclose(file.release()) != 0) {
            refused("'" + utf8_path(path) + "'");
        }
    });
}

}  // namespace anaf::detail
