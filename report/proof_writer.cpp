// SPDX-License-Identifier: MIT
#include <cctype>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#include <anaf/errors.h>
#include <anaf/zip_file.h>

#include "manifest.h"
#include "proof.h"
#include "proof_pdf.h"
#include "proof_rows.h"
#include "proof_text.h"

namespace anaf::report {
namespace {

namespace fs = std::filesystem;

// The path is turned into UTF-8 explicitly, because path.string() on Windows uses the system's
// code page.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Case does not matter, so "Dovada.ZIP" is also written as an archive; any other name becomes a
// folder.
bool is_zip(const fs::path& target) {
    std::string ext = utf8(target.extension());
    for (char& c : ext) {
        // std::tolower is undefined for negative values, which the bytes of a non-ASCII extension
        // can be where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".zip";
}

// A hidden name beside `target` that nothing uses: what an interrupted write leaves there
// is no proof, and is not at `target`.
fs::path temporary_sibling(const fs::path& target) {
    std::random_device random;
    // A bare file name has an empty parent path, which stands for the current folder. Staying
    // beside the target keeps both on one file system, where a rename can move the finished folder
    // in one step.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (;;) {
        // Appended piece by piece: GCC 12 warns (-Wrestrict) of a false overlap in
        // u8"." + std::u8string&&.
        std::u8string name = u8".";
        name += target.filename().u8string();
        name += u8".partial-";
        name += fs::path(std::to_string(random())).u8string();
        fs::path candidate = folder / fs::path(name);
        std::error_code ec;
        // symlink_status looks at the link itself, so a name held by a dangling link also counts
        // as taken.
        if (!fs::exists(fs::symlink_status(candidate, ec))) {
            return candidate;
        }
    }
}

[[noreturn]] void fail_write(const fs::path& file) {
    throw OsError("Dovada nu a putut fi scrisă: " + utf8(file));
}

void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        fail_write(file);
    }
}

// Removes what an unfinished write left, unless it was put in place.
struct Scratch {
    // An empty path means there is nothing left to remove.
    fs::path path;
    ~Scratch() {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }
};

struct ProofFiles {
    // A reference, so the caller's list must outlive this object; replies held in memory are not
    // copied here.
    const std::vector<ProofRequest>& requests;
    std::string manifest;
    std::string pdf;
};

// Everything is written to a temporary folder first and renamed at the end, so the target never
// shows a half-written proof.
void write_folder(const fs::path& target, const ProofFiles& files) {
    // Created before the first write, so that each early exit by exception removes the partial
    // folder.
    Scratch folder{temporary_sibling(target)};
    std::error_code ec;
    // create_directory, not create_directories: a missing parent is an error, not made.
    if (!fs::create_directory(folder.path, ec) ||
        !fs::create_directory(folder.path / "raspunsuri", ec)) {
        fail_write(target);
    }
    for (const ProofRequest& r : files.requests) {
        const fs::path file = folder.path / reply_file_name(r.n);
        if (r.reply_file.empty()) {
            write_file(file, r.reply);
        } else {
            // Spilled replies are copied, not moved: the recorder still owns its files and deletes
            // them itself.
            fs::copy_file(r.reply_file, file, ec);
            if (ec) {
                fail_write(target);
            }
        }
    }
    write_file(folder.path / "manifest.json", files.manifest);
    write_file(folder.path / "dovada.pdf", files.pdf);
    fs::remove(target, ec);  // nothing, or an empty folder: check_proof_target said so
    // The rename resets `ec`, so a failed removal is not reported by itself; if it matters, the
    // rename fails and that is reported.
    fs::rename(folder.path, target, ec);
    if (ec) {
        fail_write(target);
    }
    // The folder now has its final name, so the guard is told to leave it alone.
    folder.path.clear();
}

void write_zip(const fs::path& target, const ProofFiles& files) {
    std::vector<ZipEntry> entries;
    entries.reserve(files.requests.size() + 2);
    for (const ProofRequest& r : files.requests) {
        // A reply held in memory travels as bytes and a spilled one as its path; the recorder
        // fills in one of the two.
        entries.push_back({reply_file_name(r.n), r.reply, r.reply_file});
    }
    entries.push_back({"manifest.json", files.manifest, {}});
    entries.push_back({"dovada.pdf", files.pdf, {}});
    std::error_code ec;
    fs::remove(target, ec);  // nothing, or an empty folder: check_proof_target said so
    write_zip_file(target, entries);
}

}  // namespace

void check_proof_target(const fs::path& target) {
    std::error_code ec;
    // The link itself is examined, not what it points to, so a symbolic link at the target is
    // refused even when it leads to an empty folder.
    const fs::file_status status = fs::symlink_status(target, ec);
    if (status.type() == fs::file_type::not_found) {
        return;
    }
    // A folder that cannot be listed sets `ec` and is refused like a full one.
    if (status.type() == fs::file_type::directory && fs::is_empty(target, ec) && !ec) {
        return;
    }
    throw InputError("Dovada nu se scrie peste ce există deja: " + utf8(target) +
                     ". Alegeți un dosar nou sau gol.");
}

void write_proof(const fs::path& target, const ResultTable& table,
                 const std::vector<ProofRequest>& requests, const ProofRun& run) {
    // Checked before any work, so an unusable target is reported at once and not after the whole
    // PDF has been drawn.
    check_proof_target(target);
    ProofFiles files{requests, {}, {}};
    const std::vector<ProofRow> rows = proof_rows(table, requests, run);
    // The manifest must be complete before the PDF is made, because the PDF prints its SHA-256.
    // Any later change to the manifest text would make that printed hash wrong.
    files.manifest = manifest_json(run, requests, rows);
    files.pdf = proof_pdf(table, rows, requests, run, sha256_hex(files.manifest));
    if (is_zip(target)) {
        write_zip(target, files);
    } else {
        write_folder(target, files);
    }
}

}  // namespace anaf::report
