// SPDX-License-Identifier: MIT
// The proof of a run read back against a fake service whose companies paid VAT only from
// 2023 on: every reply file is the bytes the fake sent, the manifest's hashes are those of
// the files, each row names the request that answered it, the PDF reads right through
// pdftotext with its fonts embedded, and a proof never lands on something that is there.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>
#include <nlohmann/json.hpp>

#include <anaf/checks.h>
#include <anaf/errors.h>

#include "fake_anaf_service.h"
#include "fake_check_options.h"
#include "pdf_application.h"
#include "proof.h"
#include "scratch_dir.h"
#include "virtual_clock.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using test::FakeAnafService;
using test::FakeReply;
using test::ScratchDir;

// Runs checks against a fake service, writes their proof as a folder or a zip, and reads it back
// with OpenSSL, libzip, pdftotext and pdffonts. ProvedRun makes the whole run in its constructor:
// the fake's handler keeps each reply body in `sent`, the recorder observes the engine's requests,
// and write() turns the table and those requests into a proof. Reply files are then compared with
// `sent`, and rows with the fake's own request list. The handler clears the VAT flag for dates
// before this one; ISO dates sort as text, so comparing strings is enough.
constexpr const char* VAT_FROM = "2023-01-01";

// Binary mode keeps every byte as stored, which the hashes depend on. A file that cannot be opened
// reads as an empty string.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lowercase hex with two digits for each byte, so a byte of 10 gives "0a" and a SHA-256 gives 64
// characters. The small buffer's third place is for the terminating null.
std::string sha256(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        std::array<char, 3> two{};
        std::snprintf(two.data(), two.size(), "%02x", digest[i]);
        hex += two.data();
    }
    return hex;
}

// Collects what a shell command prints on standard output; pclose, as the deleter, also waits for
// the command to end. If the pipe cannot be opened the result is empty, so a caller sees a failure
// as missing text.
std::string output_of(const std::string& command) {
    std::string out;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 4096> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        out += buffer.data();
    }
    return out;
}

// Page 0 means the whole document; page 3 becomes "-f 3 -l 3". The -layout option keeps the cells
// of a table row on one line, which the row patterns in the tests need, and the final "-" sends
// the text to standard output.
std::string pdf_text(const fs::path& pdf, int page = 0) {
    const std::string pages =
        page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return output_of("pdftotext -layout" + pages + " '" + pdf.string() + "' -");
}

// Paths are relative and use forward slashes, as in "raspunsuri/0001.json", so they can be
// compared directly with zip entry names. Folders themselves are left out.
std::set<std::string> files_under(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.insert(fs::relative(entry.path(), folder).generic_string());
        }
    }
    return names;
}

std::map<std::string, std::string> zip_contents(const fs::path& file) {
    std::map<std::string, std::string> out;
    int error = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks, so a malformed archive fails here
    // and not later as odd contents.
    zip_t* zip = zip_open(file.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr) {
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // and an empty map goes back.
        ADD_FAILURE() << "not a zip: " << file;
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        out[st.name] = bytes;
    }
    zip_close(zip);
    return out;
}

// A ledger run whose first reply is a 429: the fake's replies kept as it sent them.
struct ProvedRun {
    FakeAnafService service;
    test::VirtualClock clock;
    ScratchDir home;
    std::mutex mutex;
    std::vector<std::string> sent;  // every reply body the fake sent, in order
    report::ProofRecorder recorder;
    ResultTable table;

    // `spill_under`: the recorder keeps the replies in files there.
    explicit ProvedRun(const fs::path& spill_under = {})
        : recorder(spill_under.empty() ? report::ProofRecorder()
                                       : report::ProofRecorder::spilling(spill_under)) {
        // A number the service does not know, for the NOT_FOUND row.
        service.set_not_found({333});
        // A name full of Romanian letters, to see that they can still be read in the text taken
        // out of the PDF.
        service.set_record_edit(111, [](nlohmann::json& record) {
            record["date_generale"]["denumire"] = "ȘTEFĂNEȘTI ÎNȚELEPT ÂNCĂ S.R.L.";
        });
        service.set_handler([this](const test::RecordedRequest& r) {
            FakeReply reply{429, R"({"message":"prea multe cereri"})", {{"Retry-After", "1"}}};
            std::lock_guard lock(mutex);
            // An empty `sent` marks the first request, which keeps the 429 and makes the engine
            // ask again. Later ones get the default reply, changed by date: 2022-06-15 sorts
            // before 2023-01-01 and loses its VAT flag, 2024-02-01 keeps it.
            if (!sent.empty()) {
                nlohmann::json body = service.default_reply(r.cuis, r.dates);
                for (auto& record : body["found"]) {
                    if (record["date_generale"]["data"].get<std::string>() < VAT_FROM) {
                        record["inregistrare_scop_Tva"]["scpTVA"] = false;
                    }
                }
                reply = FakeReply{200, body.dump(), {}};
            }
            // Added after the test for the first request, and under the lock, so sent[i] is the
            // reply to request i + 1.
            sent.push_back(reply.body);
            return reply;
        });
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // ledger_check reads it. The rows give one number in three spellings, the same day as
        // 2024-02-01 and 01/02/2024, an unknown company, a day that does not exist and a code that
        // is no number.
        std::ofstream(home / "jurnal.csv") << "CIF;Data facturii\n"
                                              "RO 111;15.06.2022\n"
                                              "111;2024-02-01\n"
                                              "RO111;01/02/2024\n"
                                              "333;2024-02-01\n"
                                              "222;31.02.2024\n"
                                              "x;2024-02-01\n";
        table = ledger_check(home / "jurnal.csv", "Data facturii", std::nullopt, {}, options());
    }

    // The store lies in the run's own scratch folder, so no answers from another run are found
    // there. The observer must be set before the check starts, or the recorder would miss
    // requests.
    EngineOptions options() {
        EngineOptions o = test::fake_check_options(service, clock);
        o.store.folder = home.path();
        o.on_request = recorder.observer();
        return o;
    }

    // Can be called more than once for a run, each time with another target; the zip test writes
    // both forms from the same recorder.
    void write(const fs::path& target) {
        report::ensure_pdf_application();
        report::write_proof(target, table, recorder.requests(), {service.url(), ""});
    }
};

TEST(Proof, HoldsEveryReplyAsSentTiedToItsRows) {
    ScratchDir dir;
    ProvedRun run;
    // The folder's own name has a letter outside ASCII, so paths are tried with one too.
    const fs::path proof = dir / "dovadă";
    run.write(proof);

    // A 429, then one request per date: 2022-06-15 and 2024-02-01.
    ASSERT_EQ(run.sent.size(), 3u);
    EXPECT_EQ(files_under(proof),
              (std::set<std::string>{"dovada.pdf", "manifest.json", "raspunsuri/0001.json",
                                     "raspunsuri/0002.json", "raspunsuri/0003.json"}));
    const auto manifest = nlohmann::json::parse(read_bytes(proof / "manifest.json"));
    EXPECT_EQ(manifest["program"], "verificare-cif");
    EXPECT_FALSE(manifest["version"].get<std::string>().empty());
    EXPECT_EQ(manifest["created"].get<std::string>().size(), 20u);  // 2026-12-19T03:50:00Z
    EXPECT_EQ(manifest["service_url"], run.service.url());
    const auto requests = run.service.requests();
    ASSERT_EQ(manifest["requests"].size(), 3u);
    // Requests are numbered from 1 and the vectors from 0: i = 1 is request 2, kept in
    // raspunsuri/0002.json. The file is compared with the bytes the fake sent, and the manifest's
    // hash and size are worked out from those same bytes.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& r = manifest["requests"][i];
        EXPECT_EQ(r["n"], i + 1);
        EXPECT_EQ(r["request_body"], requests[i].body);
        EXPECT_EQ(r["reply_file"], "raspunsuri/000" + std::to_string(i + 1) + ".json");
        const std::string file = read_bytes(proof / r["reply_file"].get<std::string>());
        EXPECT_EQ(file, run.sent[i]);
        EXPECT_EQ(r["reply_sha256"], sha256(run.sent[i]));
        EXPECT_EQ(r["reply_bytes"], run.sent[i].size());
        EXPECT_EQ(r["sent_utc"].get<std::string>().size(), 24u);  // ...T03:50:00.125Z
    }
    // The refused request is part of the proof as well, with its own reply file.
    EXPECT_EQ(manifest["requests"][0]["http_status"], 429);
    EXPECT_EQ(manifest["requests"][1]["http_status"], 200);

    // The request that answered each row, by its own dates: the last that asked the pair
    // (the first got a 429).
    const auto asked = [&](std::int64_t number, const std::string& date) {
        // A later match overwrites an earlier one, so a pair asked in request 1 and again in
        // request 2 gives 2; 0 would mean it was never asked. Looking the number up avoids
        // assuming which date the engine asks first.
        int n = 0;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            for (std::size_t k = 0; k < requests[i].cuis.size(); ++k) {
                if (requests[i].cuis[k] == number && requests[i].dates.at(k) == date) {
                    n = static_cast<int>(i) + 1;
                }
            }
        }
        return n;
    };
    const int asked_2022 = asked(111, "2022-06-15");
    const int asked_2024 = asked(111, "2024-02-01");
    // The two dates must have gone out in different requests, or the rows below could not show
    // that each names its own.
    ASSERT_NE(asked_2022, asked_2024);
    // The number and the request are passed as JSON values so that nullptr can stand for null.
    const auto row = [](const char* code, nlohmann::json number, const char* date,
                        const char* status, nlohmann::json request) {
        return nlohmann::json{{"code", code},
                              {"number", number},
                              {"query_date", date},
                              {"status", status},
                              {"request", request}};
    };
    // The code stays as typed while the number is the cleaned one. Rows 2 and 3 ask the same pair
    // and share a request. An impossible date is kept as written, and a row that was never asked
    // has a null request.
    EXPECT_EQ(manifest["rows"],
              (nlohmann::json{row("RO 111", 111, "2022-06-15", "OK", asked_2022),
                              row("111", 111, "2024-02-01", "OK", asked_2024),
                              row("RO111", 111, "2024-02-01", "OK", asked_2024),
                              row("333", 333, "2024-02-01", "NOT_FOUND", asked(333, "2024-02-01")),
                              row("222", 222, "31.02.2024", "DATA_INVALIDA", nullptr),
                              row("x", nullptr, "2024-02-01", "CIF_INVALID", nullptr)}));

    // The PDF as a reader extracts it: exact text, the fact as it stood at each date.
    const std::string text = pdf_text(proof / "dovada.pdf");
    // The hashes printed in the PDF tie it to the other files: one to the reply that answered the
    // 2022 row, one to manifest.json as it lies on disk. Request numbers start at 1, hence the - 1
    // for `sent`.
    for (const std::string& expected :
         {std::string("Dovada verificării la ANAF"), std::string("ȘTEFĂNEȘTI ÎNȚELEPT ÂNCĂ"),
          std::string("Pagina 1 din 1"), run.service.url(), std::string("DATA_INVALIDA"),
          std::string("NOT_FOUND"), std::string("Fără răspuns ANAF pentru acest rând."),
          "raspunsuri/000" + std::to_string(asked_2022) +
              ".json   SHA-256: " + sha256(run.sent[asked_2022 - 1]),
          "SHA-256 al manifest.json: " + sha256(read_bytes(proof / "manifest.json"))}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Before 2023 no VAT payer, after it one since its registration.
    EXPECT_TRUE(std::regex_search(text, std::regex("\\n1 +111 +ȘTEF.* 2022-06-15 +OK +NU ")))
        << text;
    // Row 2 is the same company as row 1 at a later date, now with its VAT registration date. The
    // patterns allow runs of spaces because the layout pads the columns.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\\n2 +111 +ȘTEF.* 2024-02-01 +OK +DA, din 2018-02-01 +NU ")))
        << text;
    // In UTF-8, Latin ligatures such as U+FB01 begin with these two bytes. A word drawn with one
    // would not be found by searching for its plain letters.
    EXPECT_EQ(text.find("\xEF\xAC"), std::string::npos) << "a ligature: " << text;

    // pdffonts: name, type, encoding, then emb sub uni object ID; each font embedded.
    const std::string fonts = output_of("pdffonts '" + (proof / "dovada.pdf").string() + "'");
    std::istringstream lines(fonts);
    std::string line;
    int embedded = 0;
    // The first two lines are the heading and its dashes. A font's type may hold spaces, so words
    // are counted from the end: the object ID takes two, before it come uni and sub, and the fifth
    // from last is emb.
    for (int i = 0; std::getline(lines, line); ++i) {
        std::istringstream words(line);
        const std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (i >= 2 && w.size() >= 5) {
            EXPECT_EQ(w[w.size() - 5], "yes") << line;
            ++embedded;
        }
    }
    // Without this, empty output from pdffonts would pass, as the loop would have checked nothing.
    EXPECT_GT(embedded, 0) << fonts;
}

// The window's recorder keeps the replies in files while it lives, not in memory: its proof,
// folder or zip, holds the same bytes.
TEST(Proof, ZipHoldsTheSameFilesAndNothingIsLeftBeside) {
    // Spilled replies and proofs get separate folders, so what is left in each can be checked on
    // its own.
    ScratchDir dir, spill;
    {
        ProvedRun run(spill.path());
        // With a spilling recorder the reply in memory stays empty and the bytes are in
        // reply_file, which exists only while the recorder does; hence the inner block.
        for (const auto& r : run.recorder.requests()) {
            EXPECT_TRUE(r.reply.empty());
            EXPECT_EQ(read_bytes(r.reply_file), run.sent.at(static_cast<std::size_t>(r.n) - 1));
        }
        run.write(dir / "dovada");
        run.write(dir / "dovada.zip");
        for (std::size_t i = 0; i < run.sent.size(); ++i) {
            EXPECT_EQ(
                read_bytes(dir / "dovada" / ("raspunsuri/000" + std::to_string(i + 1) + ".json")),
                run.sent[i]);
        }
    }
    EXPECT_TRUE(fs::is_empty(spill.path()));  // gone with the recorder
    // Read after the recorder and its files are gone, so the zip must hold the replies themselves.
    const auto zipped = zip_contents(dir / "dovada.zip");
    std::set<std::string> names;
    for (const auto& [name, bytes] : zipped) {
        names.insert(name);
        // The manifest carries its time of creation and the PDF the manifest's hash, so these two
        // may differ between the two writes. The replies may not.
        if (name != "dovada.pdf" && name != "manifest.json") {
            EXPECT_EQ(bytes, read_bytes(dir / "dovada" / name)) << name;
        }
    }
    EXPECT_EQ(names, files_under(dir / "dovada"));
    const auto manifest = nlohmann::json::parse(zipped.at("manifest.json"));
    for (const auto& r : manifest["requests"]) {
        // Checked against the zip's own entries, so the archive is consistent without the folder
        // beside it.
        EXPECT_EQ(r["reply_sha256"], sha256(zipped.at(r["reply_file"].get<std::string>())));
    }
    // Anything other than the two targets, such as a partly written file, would show up in this
    // set.
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        beside.insert(entry.path().filename().string());
    }
    EXPECT_EQ(beside, (std::set<std::string>{"dovada", "dovada.zip"}));
}

TEST(Proof, NeverLandsOnWhatIsThere) {
    ScratchDir dir;
    ProvedRun run;
    // Three kinds of taken target: a folder with something in it, an existing zip and a plain file
    // where a folder would go.
    fs::create_directories(dir / "plin");
    std::ofstream(dir / "plin" / "a.txt") << "păstrat";
    std::ofstream(dir / "dovada.zip") << "vechi";
    std::ofstream(dir / "fisier") << "vechi";
    for (const char* name : {"plin", "dovada.zip", "fisier"}) {
        SCOPED_TRACE(name);
        // The check on its own and the write itself must both refuse, so a caller that skips the
        // check still overwrites nothing.
        EXPECT_THROW(report::check_proof_target(dir / name), InputError);
        EXPECT_THROW(run.write(dir / name), InputError);
    }
    // The contents are compared and not just the files' presence, since opening a file for writing
    // would already have emptied it.
    EXPECT_EQ(read_bytes(dir / "plin" / "a.txt"), "păstrat");
    EXPECT_EQ(read_bytes(dir / "dovada.zip"), "vechi");
    EXPECT_EQ(read_bytes(dir / "fisier"), "vechi");
    // A folder that cannot be made leaves nothing.
    EXPECT_ANY_THROW(run.write(dir / "lipsa" / "dovada"));
    // The missing parent must not be made on the way to the failure either.
    EXPECT_FALSE(fs::exists(dir / "lipsa"));
    // An empty folder is taken.
    fs::create_directories(dir / "gol");
    // Only a folder's contents make it taken; an existing empty one is filled like a new one.
    run.write(dir / "gol");
    EXPECT_TRUE(fs::exists(dir / "gol" / "manifest.json"));
}

// A long list is a table over pages: each page has the table's header and its number, the
// manifest's hash closes the last.
TEST(Proof, LongListsRunOverNumberedPages) {
    // Set up by hand and not through ProvedRun, as this needs many codes at one date and the
    // fake's ordinary replies.
    FakeAnafService service;
    test::VirtualClock clock;
    ScratchDir dir;
    report::ProofRecorder recorder;
    EngineOptions options;
    options.api_url = service.url();
    options.hooks = clock.hooks();
    options.timeouts = {5.0, 5.0};
    options.store.folder = dir.path();
    options.date = "2024-03-01";
    options.on_request = recorder.observer();
    std::vector<CellValue> codes;
    // The numbers run from 1001 to 1250, so row n holds 1000 + n and a lost or repeated row can be
    // seen.
    for (int n = 1; n <= 250; ++n) {
        codes.emplace_back(std::to_string(1000 + n));
    }
    const ResultTable table = check_codes(codes, {}, options);
    report::ensure_pdf_application();
    report::write_proof(dir / "dovada", table, recorder.requests(), {service.url(), "2024-03-01"});
    const auto manifest = nlohmann::json::parse(read_bytes(dir / "dovada" / "manifest.json"));
    ASSERT_EQ(manifest["requests"].size(), 3u);
    // Rows are indexed from 0, so 249 is the last of the 250; it must name the last of the three
    // requests.
    EXPECT_EQ(manifest["rows"][249]["request"], 3);

    const std::string all = pdf_text(dir / "dovada" / "dovada.pdf");
    // pdftotext ends each page with a form feed, so counting them gives the number of pages.
    const auto pages = std::count(all.begin(), all.end(), '\f');
    // More than three pages guarantees some that are neither first nor last. It is an ASSERT
    // because the page loop would prove little without them.
    ASSERT_GT(pages, 3) << all;
    const std::string of = " din " + std::to_string(pages);
    // Each page is extracted alone, so a heading or number found on one page cannot stand in for
    // another. With 5 pages, the second must read "Pagina 2 din 5".
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const std::string text = pdf_text(dir / "dovada" / "dovada.pdf", page);
        EXPECT_NE(text.find("Pagina " + std::to_string(page) + of), std::string::npos) << text;
        EXPECT_NE(text.find("Plătitor TVA"), std::string::npos);
    }
    // The numbering goes on across pages: the line numbered 250 holds the last code, 1250.
    EXPECT_TRUE(std::regex_search(all, std::regex("\\n250 +1250 ")));
    EXPECT_NE(pdf_text(dir / "dovada" / "dovada.pdf", static_cast<int>(pages))
                  .find("SHA-256 al manifest.json"),
              std::string::npos);
}

}  // namespace
}  // namespace anaf
