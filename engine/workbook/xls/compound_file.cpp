// SPDX-License-Identifier: MIT
#include "workbook/xls/compound_file.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "workbook/xls/little_endian.h"

namespace anaf::detail {

namespace {

// Pulls one named stream out of a compound file, a container that splits its streams into sectors
// linked by a table (the FAT). Opening checks the header, gathers the FAT and then uses it to load
// the directory, so the order is fixed. A lookup scans the directory for the name and follows the
// entry's chain, through whole sectors for a large stream or through 64-byte mini sectors for a
// small one. Both kinds share one chain walker, and the joined bytes are cut to the declared size.
// Broken input gives no result instead of an exception.
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::size_t HEADER_SIZE = 512, ENTRY_SIZE = 128, HEADER_DIFAT = 109;

// A sector number past the end of the bytes ends the chain.
std::uint32_t u32(std::string_view b, std::size_t at) {
    return at + 4 > b.size() ? END_OF_CHAIN : le_u32(b, at);
}

// A stream's sectors cut to its declared size; none when they fall short of it.
std::optional<std::string> cut_to(std::optional<std::string> bytes, std::size_t size) {
    // Sectors come whole, so a stream of 5,000 bytes in 512-byte sectors arrives as ten of them,
    // 5,120 bytes, and loses the last 120 here.
    if (!bytes || bytes->size() < size) {
        return std::nullopt;
    }
    bytes->resize(size);
    return bytes;
}

class CompoundFile {
  public:
    explicit CompoundFile(std::string_view file) : file_(file) {}

    bool open() {
        if (file_.size() < HEADER_SIZE ||
            file_.substr(0, 8) != "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") {
            return false;
        }
        const unsigned shift = le_u16(file_, 30);
        // The sector size is stored as a power of two: 9 gives 512 bytes, 12 gives 4,096. Later
        // offsets and table sizes all derive from it.
        if (shift != 9 && shift != 12) {
            return false;
        }
        sector_ = static_cast<std::size_t>(1) << shift;
        // The header takes the place of sector -1: 512 bytes, padded to 4,096 in version 4.
        sector_count_ = file_.size() <= sector_ ? 0 : (file_.size() - 1) / sector_;
        return read_fat() && read_directory();
    }

    // Needs a successful open() first. Entries are scanned in stored order without following the
    // directory's tree links, so the first match wins at whatever depth it sits.
    std::optional<std::string> stream(std::string_view wanted) const {
        for (std::size_t e = 0; e + ENTRY_SIZE <= directory_.size(); e += ENTRY_SIZE) {
            const std::string_view entry(directory_.data() + e, ENTRY_SIZE);
            if (entry[66] != 2 || !named(entry, wanted)) {
                continue;
            }
            const std::uint32_t start = u32(entry, 116), size = u32(entry, 120);
            // The size alone decides where `start` points: with a cutoff of 4,096, a stream of
            // 4,095 bytes starts at a mini sector and one of 4,096 at a whole sector.
            if (size < mini_cutoff_) {
                return mini_stream(start, size);
            }
            return cut_to(sector_chain(start), size);
        }
        return std::nullopt;
    }

  private:
    std::optional<std::string> sector_chain(std::uint32_t start) const {
        return chain(fat_, start, sector_, sector_count_,
                     [&](std::size_t s) { return sector_at(s); });
    }

    std::string_view sector_at(std::size_t s) const {
        const std::size_t at = (s + 1) * sector_;
        return at >= file_.size() ? std::string_view() : file_.substr(at, sector_);
    }

    // Follows a chain through `table`, taking each link's bytes from `piece`. A link out of
    // range, or a chain of more than `max_links` links (a loop), is a broken file.
    template <typename Piece>
    static std::optional<std::string> chain(const std::vector<std::uint32_t>& table,
                                            std::uint32_t start, std::size_t unit,
                                            std::size_t max_links, Piece piece) {
        std::string out;
        // A start of END_OF_CHAIN gives an empty string, not a failure, which is how an empty
        // stream can succeed. Other special markers are far larger than the table and fail the
        // range check.
        for (std::size_t s = start, links = 0; s != END_OF_CHAIN; s = table[s], ++links) {
            if (s >= table.size() || links >= max_links) {
                return std::nullopt;
            }
            const std::string_view bytes = piece(s);
            if (bytes.empty() || bytes.size() > unit) {
                return std::nullopt;  // (a file may end in a short last sector)
            }
            out.append(bytes);
        }
        return out;
    }

    bool read_fat() {
        std::vector<std::uint32_t> fat_sectors;
        // The header itself lists the first 109 FAT sectors, from byte 76 up to its end at 512.
        for (std::size_t i = 0; i < HEADER_DIFAT; ++i) {
            fat_sectors.push_back(u32(file_, 76 + 4 * i));
        }
        // Further FAT sector numbers sit in a chain of DIFAT sectors.
        const std::size_t per_difat = sector_ / 4 - 1;
        std::uint32_t difat = u32(file_, 68);
        for (std::size_t steps = 0; difat < sector_count_ && steps <= sector_count_; ++steps) {
            const std::string_view s = sector_at(difat);
            for (std::size_t i = 0; i < per_difat; ++i) {
                fat_sectors.push_back(u32(s, 4 * i));
            }
            difat = u32(s, 4 * per_difat);
        }
        const std::uint32_t declared = u32(file_, 44);
        // Slots past the declared count are ignored, so unused ones holding no real sector number
        // do not fail the range check. The order must be kept: an entry's position in `fat_` is
        // the number of the sector it describes.
        for (std::uint32_t i = 0; i < declared && i < fat_sectors.size(); ++i) {
            if (fat_sectors[i] >= sector_count_) {
                return false;
            }
            const std::string_view s = sector_at(fat_sectors[i]);
            for (std::size_t k = 0; k + 4 <= s.size(); k += 4) {
                fat_.push_back(u32(s, k));
            }
        }
        return !fat_.empty();
    }

    bool read_directory() {
        auto dir = sector_chain(u32(file_, 48));
        if (!dir || dir->size() < ENTRY_SIZE) {
            return false;
        }
        directory_ = std::move(*dir);
        mini_cutoff_ = u32(file_, 56);
        return true;
    }

    std::optional<std::string> mini_stream(std::uint32_t start, std::uint32_t size) const {
        // The mini sectors live in the root entry's stream; the mini FAT chains them.
        const std::string_view root(directory_.data(), ENTRY_SIZE);
        auto container = sector_chain(u32(root, 116));
        auto table_bytes = sector_chain(u32(file_, 60));
        if (!container || !table_bytes) {
            return std::nullopt;
        }
        std::vector<std::uint32_t> minifat;
        for (std::size_t k = 0; k + 4 <= table_bytes->size(); k += 4) {
            minifat.push_back(u32(*table_bytes, k));
        }
        const std::string_view mini(*container);
        // Mini sector numbers count from the start of the container with no header to step over:
        // number 3 begins at byte 192.
        auto bytes = chain(minifat, start, 64, mini.size() / 64, [&](std::size_t s) {
            const std::size_t at = s * 64;
            return at >= mini.size() ? std::string_view() : mini.substr(at, 64);
        });
        return cut_to(std::move(bytes), size);
    }

    static bool named(std::string_view entry, std::string_view wanted) {
        // The stored length is in bytes of UTF-16 and includes the closing null: "Workbook" needs
        // (8 + 1) * 2 = 18.
        const unsigned length = le_u16(entry, 64);
        if (length != (wanted.size() + 1) * 2) {
            return false;
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const unsigned c = le_u16(entry, 2 * i);
            if (c > 0x7F || (c | 0x20) != static_cast<unsigned>(wanted[i] | 0x20)) {
                return false;
            }
        }
        return true;
    }

    // Only a view, so the caller's bytes must outlive this object; streams are returned as copies.
    std::string_view file_;
    std::size_t sector_ = 512, sector_count_ = 0;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::string directory_;
};

}  // namespace

// Each call parses the container afresh, so asking for several names repeats that work.
std::optional<std::string> compound_stream(std::string_view file, std::string_view name) {
    CompoundFile cf(file);
    if (!cf.open()) {
        return std::nullopt;
    }
    return cf.stream(name);
}

// When this is true but compound_stream() gives none, the name is absent or that stream's own
// chain is broken or too short.
bool compound_file_readable(std::string_view file) {
    return CompoundFile(file).open();
}

}  // namespace anaf::detail
