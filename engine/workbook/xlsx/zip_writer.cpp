// SPDX-License-Identifier: MIT
#include "workbook/xlsx/zip_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <anaf/errors.h>

#include "util/system_error_text.h"
#include "workbook/atomic_replace.h"

namespace anaf::detail {

namespace fs = std::filesystem;

namespace {

// Writes a zip front to back, going back only to fill in an entry's CRC and sizes. begin_entry
// adds an Entry, write feeds its bytes through the one shared deflate stream, end_entry completes
// it, and finish turns the collected entries into the central directory. Data always belongs to
// the last Entry, so entries cannot be interleaved. position_ follows the end of the file and
// supplies the offsets, so appended bytes must go through put.
constexpr std::size_t OUT_CHUNK = 256 * 1024;
constexpr std::uint64_t ZIP32_LIMIT = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t VERSION = 20;  // 2.0: deflate
constexpr std::uint16_t DEFLATED = 8;
constexpr std::uint16_t DOS_DATE = 0x0021;  // 1980-01-01, as other workbook writers stamp
// A 4-byte signature and five 2-byte fields come first: 4 + 5 * 2 = 14.
constexpr std::size_t CRC_FIELD_AT = 14;    // in a local header: crc, then both sizes

FilePtr open_new(const fs::path& path) {
    errno = 0;
#ifdef _WIN32
    FilePtr file(_wfopen(path.c_str(), L"wb"));
#else
    FilePtr file(std::fopen(path.c_str(), "wb"));
#endif
    if (!file) {
        // Copied at once, since building the message may change errno.
        const int err = errno;
        const std::string message =
            "Cannot open '" + utf8_path(path) + "': " + std::generic_category().message(err);
        if (err == EACCES || err == EPERM || err == EROFS) {
            throw PermissionError(message);
        }
        if (err == ENOENT) {
            throw FileNotFoundError(message);
        }
        throw OsError(message);
    }
    return file;
}

// Plain fseek takes a long, which is 32 bits on Windows and cannot reach past 2 GiB.
int seek(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// Little-endian fields of zip headers.
class Header {
  public:
    Header& u16(std::uint32_t v) {
        bytes_.push_back(static_cast<char>(v & 0xFF));
        bytes_.push_back(static_cast<char>((v >> 8) & 0xFF));
        return *this;
    }
    // Low half first: 0x04034b50 is stored as the bytes 50 4B 03 04. Bits above 32 are dropped,
    // which is why check_size guards the sizes and offsets.
    Header& u32(std::uint64_t v) {
        u16(static_cast<std::uint32_t>(v & 0xFFFF));
        return u16(static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
    }
    Header& text(std::string_view s) {
        bytes_.append(s);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace

struct ZipWriter::Deflater {
    z_stream z{};
    // Set only after deflateInit2 succeeds, so the destructor does not end a stream that was never
    // set up.
    bool ready = false;
    ~Deflater() {
        if (ready) {
            deflateEnd(&z);
        }
    }
};

ZipWriter::ZipWriter(const fs::path& path, int level) : ZipWriter(open_new(path), path, level) {}

ZipWriter::ZipWriter(FilePtr file, const fs::path& name, int level)
    : path_(name),
      file_(std::move(file)),
      deflater_(std::make_unique<Deflater>()),
      out_(OUT_CHUNK) {
    // Raw deflate (negative window bits): zip entries carry no zlib header.
    if (deflateInit2(&deflater_->z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw WorkbookError("Cannot start the compression of the workbook");
    }
    deflater_->ready = true;
}

// Defined here because destroying the unique_ptr needs the complete Deflater type.
ZipWriter::~ZipWriter() = default;

// Callers set errno to 0 before the operation, so a value found here comes from it; a failure that
// sets none is reported as EIO.
void ZipWriter::fail(const std::string& what) const {
    const int err = errno;
    throw OsError(what + " '" + utf8_path(path_) + "': " + system_error_text(err ? err : EIO));
}

void ZipWriter::put(const void* data, std::size_t size) {
    errno = 0;
    if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size) {
        fail("Nu am putut scrie");
    }
    position_ += size;
}

void ZipWriter::begin_entry(const std::string& name) {
    Entry entry;
    entry.name = name;
    entry.offset = position_;
    // The CRC and both sizes stay 0 until end_entry writes them back.
    Header h;
    h.u32(0x04034b50).u16(VERSION).u16(0).u16(DEFLATED).u16(0).u16(DOS_DATE);
    h.u32(0).u32(0).u32(0).u16(static_cast<std::uint32_t>(name.size())).u16(0).text(name);
    put(h.bytes().data(), h.bytes().size());
    entries_.push_back(std::move(entry));
    // Each entry needs a deflate stream of its own; the reset starts one while keeping zlib's
    // memory and settings.
    deflateReset(&deflater_->z);
}

void ZipWriter::deflate_chunk(const char* data, std::size_t size, bool last) {
    z_stream& z = deflater_->z;
    Entry& entry = entries_.back();
    // zlib counts in uInt: hand it over in pieces that fit.
    constexpr std::size_t PIECE = 1u << 30;
    // The body runs once even for size 0, which is how end_entry gets its Z_FINISH through.
    do {
        const std::size_t n = std::min(size, PIECE);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(n);
        // The CRC covers the uncompressed bytes and continues from the value of the previous
        // piece.
        entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, z.next_in, z.avail_in));
        entry.size += n;
        data += n;
        size -= n;
        const int flush = (last && size == 0) ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate is called again; when
        // finishing, the loop goes on until Z_STREAM_END. If nothing was waiting, the extra call
        // yields Z_BUF_ERROR and no bytes, which is harmless and therefore not thrown.
        do {
            z.next_out = out_.data();
            z.avail_out = static_cast<uInt>(out_.size());
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                throw WorkbookError("The workbook could not be compressed");
            }
            const std::size_t produced = out_.size() - z.avail_out;
            put(out_.data(), produced);
            entry.compressed += produced;
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    } while (size != 0);
}

void ZipWriter::write(std::string_view bytes) {
    // An empty view may hold a null pointer, and crc32 answers a null buffer with its starting
    // value, which would wipe the entry's CRC.
    if (!bytes.empty()) {
        deflate_chunk(bytes.data(), bytes.size(), false);
        check_size(entries_.back().size);
    }
}

// The limit itself, 4,294,967,295, still fits the 32-bit fields; one byte more throws. The check
// runs after the bytes were written.
void ZipWriter::check_size(std::uint64_t entry_size) const {
    if (entry_size > ZIP32_LIMIT || position_ > ZIP32_LIMIT) {
        throw WorkbookError(
            "The workbook would be larger than 4 GiB, more than an .xlsx file can hold");
    }
}

// Overwrites 12 bytes in the middle of the file, so it uses fwrite directly: put would advance
// position_. The last seek returns to the end, where the next entry starts.
void ZipWriter::patch_local_header(const Entry& entry) {
    Header h;
    h.u32(entry.crc).u32(entry.compressed).u32(entry.size);
    errno = 0;
    if (seek(file_.get(), entry.offset + CRC_FIELD_AT) != 0) {
        fail("Nu am putut scrie");
    }
    if (std::fwrite(h.bytes().data(), 1, h.bytes().size(), file_.get()) != h.bytes().size()) {
        fail("Nu am putut scrie");
    }
    if (seek(file_.get(), position_) != 0) {
        fail("Nu am putut scrie");
    }
}

void ZipWriter::end_entry() {
    // Z_FINISH flushes what zlib still holds, so the compressed size is final only after this
    // call.
    deflate_chunk("", 0, true);
    check_size(entries_.back().size);
    patch_local_header(entries_.back());
}

void ZipWriter::add_entry(const std::string& name, std::string_view bytes) {
    begin_entry(name);
    write(bytes);
    end_entry();
}

void ZipWriter::finish() {
    const std::uint64_t directory_at = position_;
    Header dir;
    for (const Entry& e : entries_) {
        dir.u32(0x02014b50).u16(VERSION).u16(VERSION).u16(0).u16(DEFLATED).u16(0).u16(DOS_DATE);
        dir.u32(e.crc).u32(e.compressed).u32(e.size);
        dir.u16(static_cast<std::uint32_t>(e.name.size())).u16(0).u16(0).u16(0).u16(0).u32(0);
        dir.u32(e.offset).text(e.name);
    }
    // Taken before the end record is appended, as it must count the directory alone.
    const std::uint64_t directory_size = dir.bytes().size();
    const auto count = static_cast<std::uint32_t>(entries_.size());
    dir.u32(0x06054b50).u16(0).u16(0).u16(count).u16(count).u32(directory_size);
    dir.u32(directory_at).u16(0);
    put(dir.bytes().data(), dir.bytes().size());
    // The directory may itself have crossed the limit; with 0 as the entry size only position_ is
    // tested.
    check_size(0);
    errno = 0;
    if (std::fflush(file_.get()) != 0) {
        fail("Nu am putut scrie");
    }
    errno = 0;
    // Ownership is given up first, so the file is not closed a second time if fclose fails.
    if (std::fclose(file_.release()) != 0) {
        fail("Cannot close");
    }
}

}  // namespace anaf::detail
