// SPDX-License-Identifier: MIT
// What a hostile workbook or a wrong endpoint may not do: make the reader allocate without
// bound, make it open a file the workbook names, send a request in the clear to another
// host; and what a run may not leave behind: log lines, stray files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <anaf/checks.h>
#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "fake_anaf_service.h"
#include "process_memory.h"
#include "scratch_dir.h"
#include "service/http/http_session.h"
#include "virtual_clock.h"
#include "workbook_fixtures.h"

namespace anaf {
namespace {

namespace fs = std::filesystem;
using fixtures::XlsxParts;
using test::CurrentDirGuard;
using test::EnvGuard;
using test::ScratchDir;

const std::string TOO_LARGE =
    "Fișierul Excel depășește limitele de citire (o parte a registrului este prea mare).";

using test::reset_peak_rss;
using test::status_mb;

std::string read_error(const fs::path& path) {
    try {
        const auto cells = read_input_workbook(path);
        return "read " + std::to_string(cells.size()) + " cells";
    } catch (const InputError& e) {
        return e.what();
    }
}

// ---- zip bombs and huge tables ----

// Rewrites the uncompressed size that the central directory gives for `entry`.
void claim_size(std::string& zip, const std::string& entry, std::uint32_t size) {
    const std::string central("PK\x01\x02", 4);
    for (auto at = zip.find(central); at != std::string::npos; at = zip.find(central, at + 4)) {
        const auto name_length = static_cast<unsigned char>(zip[at + 28]) |
                                 (static_cast<unsigned char>(zip[at + 29]) << 8);
        if (zip.compare(at + 46, name_length, entry) != 0) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            zip[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        }
        return;
    }
    FAIL() << entry << " not in the zip";
}

TEST(HostileWorkbook, SmallFileClaimingGigabytesIsRefusedBeforeInflating) {
    ScratchDir dir;
    const fs::path path = dir / "bomb.xlsx";
    XlsxParts parts;
    parts.sheets = {fixtures::sheet_xml("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>")};
    fixtures::write_zip(path, fixtures::xlsx_entries(parts));
    std::string bytes = test::read_bytes(path);
    claim_size(bytes, "xl/worksheets/sheet1.xml", 0xFFFFFFF0u);  // 4 GiB
    test::write_bytes(path, bytes);
    ASSERT_LT(bytes.size(), 2048u);

    EXPECT_EQ(read_error(path), TOO_LARGE);
}

// Like fixtures::write_zip, but stored: deflating a few hundred megabytes would cost the
// test more time than the reading it is about.
void write_stored_zip(const fs::path& path, const fixtures::ZipEntries& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// A workbook whose shared-string part holds `count` distinct strings ("first" at 0, "last"
// at the end; Excel never repeats one), or `count` empty items when `empty_items`. Column
// A refers to the strings at 0 and at `second`.
void write_shared_strings_workbook(const fs::path& path, std::size_t count, std::size_t second,
                                   bool empty_items) {
    std::string sst =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><t>first</t></si>";
    sst.reserve(count * 20);
    char item[32];
    for (std::size_t i = 1; i + 1 < count; ++i) {
        if (empty_items) {
            sst += "<si/>";
        } else {
            const int n = std::snprintf(item, sizeof item, "<si><t>%zx</t></si>", i);
            sst.append(item, static_cast<std::size_t>(n));
        }
    }
    sst += "<si><t>last</t></si></sst>";
    XlsxParts parts;
    parts.sheets = {
        fixtures::sheet_xml("<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>"
                            "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>" +
                            std::to_string(second) + "</v></c></row>")};
    parts.shared_strings = std::move(sst);
    write_stored_zip(path, fixtures::xlsx_entries(parts));
}

TEST(HostileWorkbook, TenMillionSharedStringsCostTimeNotMemory) {
    ScratchDir dir;
    const fs::path path = dir / "strings.xlsx";
    constexpr std::size_t COUNT = 10'000'000;
    write_shared_strings_workbook(path, COUNT, COUNT - 1, false);
    const bool measured = reset_peak_rss();
    const double before = status_mb("VmRSS");

    const auto cells = read_input_workbook(path);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], CellValue("first"));
    EXPECT_EQ(cells[1], CellValue("last"));
    // Keeping every string would take well over 300 MB (a std::string each).
    if (measured) {
        const double grew = status_mb("VmHWM") - before;
        RecordProperty("peak_memory_growth_mb", std::to_string(grew));
        EXPECT_LT(grew, 100.0);
    }
}

TEST(HostileWorkbook, MoreSharedStringsThanAnySheetCanUseAreRefused) {
    ScratchDir dir;
    const fs::path path = dir / "strings.xlsx";
    write_shared_strings_workbook(path, 33'000'000, 1, true);
    EXPECT_EQ(read_error(path), TOO_LARGE);
}

// ---- paths named inside a workbook ----

// A workbook whose sheet relationship points at `target`; the file `outside` holds a real
// worksheet with the code RO 4242, which must never be read.
TEST(HostileWorkbook, NeverOpensAPathTheWorkbookNames) {
    ScratchDir dir;
    const fs::path outside = dir / "outside.xml";
    test::write_bytes(outside, fixtures::sheet_xml("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\">"
                                                   "<is><t>RO 4242</t></is></c></row>"));
    const std::string abs = outside.string();
    const std::string targets[] = {
        abs,
        "file://" + abs,
        "../../../../../../../../.." + abs,
        abs + "\" TargetMode=\"External",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        XlsxParts parts;
        parts.sheets = {fixtures::sheet_xml("")};
        auto entries = fixtures::xlsx_entries(parts);
        for (auto& [name, content] : entries) {
            if (name != "xl/_rels/workbook.xml.rels") {
                continue;
            }
            const auto at = content.find("worksheets/sheet1.xml");
            ASSERT_NE(at, std::string::npos);
            content.replace(at, std::strlen("worksheets/sheet1.xml"), target);
        }
        const fs::path path = dir / "links.xlsx";
        fixtures::write_zip(path, entries);
        EXPECT_EQ(read_error(path).find("4242"), std::string::npos);
        try {
            for (const auto& cell : read_input_workbook(path)) {
                EXPECT_NE(text_form(cell), "RO 4242");
            }
        } catch (const InputError&) {
        }
    }
}

// ---- the transport ----

// Hosts that reach this machine without being loopback names: a request in the clear must
// be refused before it is sent, so the fake service listening there sees nothing.
TEST(Transport, PlainHttpOnlyToLoopbackNames) {
    test::FakeAnafService service;
    const std::string port = std::to_string(service.port());
    const std::string path = "/api/PlatitorTvaRest/v9/tva";
    const std::string urls[] = {
        "http://0.0.0.0:" + port + path,
        "http://[::ffff:127.0.0.1]:" + port + path,
        "http://localhost.localdomain:" + port + path,
        "ftp://127.0.0.1:" + port + path,
    };
    HttpSession session({2.0, 2.0});
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        try {
            session.post_json(url, "[]");
            ADD_FAILURE() << "sent in the clear";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind_name(), "InvalidSchema") << e.what();
        }
    }
    EXPECT_EQ(service.request_count(), 0u);
    // The loopback name itself still works, so the refusals above are about the host.
    EXPECT_EQ(session.post_json(service.url(), "[]").status, 200);
}

// ---- nothing logged, nothing left behind ----

// Sends the process's standard output and error to files while alive.
class CapturedOutput {
  public:
    CapturedOutput(const fs::path& out, const fs::path& err)
        : saved_out_(::dup(1)), saved_err_(::dup(2)) {
        std::fflush(nullptr);
        redirect(1, out);
        redirect(2, err);
    }
    ~CapturedOutput() {
        std::cout.flush();
        std::fflush(nullptr);
        ::dup2(saved_out_, 1);
        ::dup2(saved_err_, 2);
        ::close(saved_out_);
        ::close(saved_err_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

  private:
    static void redirect(int fd, const fs::path& to) {
        const int file = ::open(to.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    int saved_out_, saved_err_;
};

// Runs `body` with the given working folder and temporary folder, putting both back afterwards.
template <typename F>
void run_in(const fs::path& cwd, const fs::path& tmp, F body) {
#ifdef _WIN32
    const char* temp_variable = "TMP";  // GetTempPathW's first choice
#else
    const char* temp_variable = "TMPDIR";
#endif
    const CurrentDirGuard in_cwd(cwd);
    const EnvGuard temp(temp_variable, tmp.string());
    body();
}

// The engine writes nothing to standard output or error and no file but the output file; the
// batch lines are the front end's to print.
TEST(RunTrace, NothingButTheOutputFile) {
    ScratchDir work, tmp, capture;
    fixtures::write_code_workbook(work / "in.xlsx", {"RO 7", CellValue(42), "abc"});
    test::FakeAnafService service;
    service.set_not_found({42});
    // A failure and a retry on the way: they must not leave a trace either.
    service.push_reply({503, "", {}});
    test::VirtualClock clock;
    EngineOptions options;
    options.api_url = service.url();
    options.hooks = clock.hooks();

    run_in(work.path(), tmp.path(), [&] {
        CapturedOutput captured(capture / "out.txt", capture / "err.txt");
        single_check(CellValue("RO 7"), options);
        bulk_check("in.xlsx", fs::path("out.xlsx"), {}, options);
    });

    EXPECT_EQ(test::read_bytes(capture / "out.txt"), "");
    EXPECT_EQ(test::read_bytes(capture / "err.txt"), "");
    EXPECT_EQ(work.listing(), (std::set<std::string>{"in.xlsx", "out.xlsx"}));
    EXPECT_TRUE(tmp.listing().empty());
}

}  // namespace
}  // namespace anaf
