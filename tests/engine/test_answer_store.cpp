// SPDX-License-Identifier: MIT
// The answer store on its own: what it keeps, how it finds answers again, its schema.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/record_schema.h"
#include "record/record_text.h"
#include "scratch_dir.h"
#include "store/answer_store.h"
#include "store/data_folder.h"
#include "store/record_hash.h"
#include "store/sqlite_db.h"
#include "store_test_support.h"

namespace anaf {
namespace {

using test::ScratchDir;

// A record as the service writes it, with the query date echoed inside.
std::string record_text(std::int64_t cui, const std::string& echoed, const std::string& name) {
    return R"({"date_generale": {"cui": )" + std::to_string(cui) + R"(, "data": )" + echoed +
           R"(, "denumire": ")" + name + R"(", "cifra": 1.50},  "inregistrare_scop_Tva": {}})";
}

std::vector<std::int64_t> ids(const std::vector<StoredAnswer>& answers) {
    std::vector<std::int64_t> out;
    for (const auto& a : answers) {
        out.push_back(a.id);
    }
    return out;
}

// An unchanged company asked on many days costs one record; every answer still reads back
// exactly as it was received, also when the service echoed a date other than the one asked.
TEST(AnswerStore, KeepsEachRecordOnceAndGivesEveryAnswerBackExactly) {
    ScratchDir dir;
    const auto file = dir / "istoric.sqlite3";
    struct Sent {
        std::string date;
        std::string record;
    };
    const std::vector<Sent> sent = {
        {"2026-11-18", record_text(7, R"("2026-11-18")", "ALFA SRL")},
        {"2026-12-18", record_text(7, R"("2026-12-18")", "ALFA SRL")},
        {"2026-12-19", record_text(7, R"("2026-12-18")", "ALFA SRL")},  // an odd echo
        {"2026-12-20", record_text(7, R"("2026-12-20")", "ALFA NOUA SRL")},
        {"2026-12-20", R"({"no":"date_generale"})"},
    };
    {
        AnswerStore store(file);
        UnixMillis t = 1'000;
        for (const Sent& s : sent) {
            store.record_answers(std::nullopt, s.date, t++, {{7, true, s.record}});
        }
        store.record_answers(std::nullopt, "2026-12-20", t++, {{8, false, {}}});
    }
    AnswerStore store(file);
    EXPECT_EQ(test::query_int(file, "SELECT count(*) FROM records"), 3);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto a = store.answer(static_cast<std::int64_t>(i + 1));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->record, sent[i].record);
        EXPECT_EQ(a->query_date, sent[i].date);
        EXPECT_TRUE(a->found);
    }
    const auto not_found = store.answer(6);
    ASSERT_TRUE(not_found);
    EXPECT_FALSE(not_found->found);
    EXPECT_EQ(not_found->number, 8);
    EXPECT_EQ(not_found->record, "");
}

// "The answer before" goes by fetch time, then by the order of writing, never by number.
TEST(AnswerStore, PreviousAnswerIsTheOneStoredJustBefore) {
    ScratchDir dir;
    AnswerStore store(dir / "istoric.sqlite3");
    const std::string date = "2026-12-18";
    store.record_answers(std::nullopt, date, 100, {{7, true, record_text(7, "\"x\"", "A")}});
    store.record_answers(std::nullopt, date, 100, {{8, false, {}}});
    store.record_answers(std::nullopt, date, 200, {{7, false, {}}});
    store.record_answers(std::nullopt, date, 200, {{7, true, record_text(7, "\"x\"", "B")}});

    const auto latest = store.answer(4);
    ASSERT_TRUE(latest);
    const auto before = store.previous_answer(*latest);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->id, 3);  // same millisecond, written earlier
    const auto first = store.previous_answer(*before);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 1);
    EXPECT_EQ(first->record, record_text(7, "\"x\"", "A"));
    EXPECT_FALSE(store.previous_answer(*first));

    ASSERT_TRUE(store.previous_answer(7, 200));
    EXPECT_EQ(store.previous_answer(7, 200)->id, 1);
    EXPECT_FALSE(store.previous_answer(7, 100));

    const auto batch = store.previous_answers({*latest, *before, *first});
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0]->id, 3);
    EXPECT_EQ(batch[1]->id, 1);
    EXPECT_FALSE(batch[2]);
}

// Resume looks for the latest answer of the query date inside the time window, per number.
TEST(AnswerStore, LatestAnswersKeepToTheDateAndTheWindow) {
    ScratchDir dir;
    AnswerStore store(dir / "istoric.sqlite3");
    store.record_answers(std::nullopt, "2026-12-18", 50, {{1, false, {}}});   // before the window
    store.record_answers(std::nullopt, "2026-12-17", 150, {{2, false, {}}});  // other date
    store.record_answers(std::nullopt, "2026-12-18", 120, {{3, false, {}}});
    store.record_answers(std::nullopt, "2026-12-18", 130,
                         {{3, true, record_text(3, "\"2026-12-18\"", "C")}, {4, false, {}}});
    store.record_answers(std::nullopt, "2026-12-18", 200, {{5, false, {}}});  // at the end: out

    const auto bare = store.latest_answers({5, 4, 3, 2, 1}, "2026-12-18", 100, 200, false);
    EXPECT_EQ(ids(bare), (std::vector<std::int64_t>{5, 4}));  // numbers 4, then 3 (its later)
    EXPECT_EQ(bare[1].record, "");
    const auto full = store.latest_answers({3}, "2026-12-18", 100, 200, true);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].record, record_text(3, "\"2026-12-18\"", "C"));
}

// A run's answers are its own and the ones it reused, never another run's written meanwhile.
TEST(AnswerStore, RunAnswersAreTheOnesTheRunUsed) {
    ScratchDir dir;
    AnswerStore store(dir / "istoric.sqlite3");
    const std::string date = "2026-12-18";
    const auto first_run = store.begin_run({"a.xlsx", "h1", date, 10});
    store.record_answers(first_run, date, 11, {{1, false, {}}, {2, false, {}}});  // ids 1, 2
    const auto second_run = store.begin_run({"b.xlsx", "h2", date, 12});
    store.note_reused(second_run, {2});
    store.record_answers(second_run, date, 13, {{3, false, {}}});    // id 3
    store.record_answers(first_run, date, 14, {{4, false, {}}});     // id 4
    store.record_answers(std::nullopt, date, 15, {{5, false, {}}});  // a single check
    store.record_answers(second_run, date, 16, {{6, false, {}}});    // id 6
    store.finish_run(second_run, 17, {{"NOT_FOUND", 3}, {"EROARE_FINALA", 1}});

    EXPECT_EQ(ids(store.run_answers(first_run)), (std::vector<std::int64_t>{1, 2, 4}));
    EXPECT_EQ(ids(store.run_answers(second_run)), (std::vector<std::int64_t>{2, 3, 6}));

    const auto run = store.run(second_run);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->input_path, "b.xlsx");
    EXPECT_EQ(run->finished_at, 17);
    EXPECT_EQ(run->reused, 1);
    EXPECT_EQ(run->status_counts,
              (std::map<std::string, std::int64_t>{{"EROARE_FINALA", 1}, {"NOT_FOUND", 3}}));
    EXPECT_FALSE(store.run(first_run)->finished_at);
    EXPECT_EQ(store.runs().size(), 2u);
}

// The change report's side of an answer: its watched facts, kept beside the record when the
// record is new, read from the record on first use when they are missing or were kept for
// another table of watched facts, and kept from then on.
TEST(AnswerStore, KeepsTheWatchedFactsOfEachRecordAndReadsMissingOnesOnce) {
    ScratchDir dir;
    const auto file = dir / "istoric.sqlite3";
    AnswerStore store(file);
    const std::string date = "2026-12-18";
    const std::string alfa = record_text(7, R"("2026-12-18")", " ALFA SRL ");
    store.record_answers(std::nullopt, date, 100,
                         {{7, true, alfa}, {8, false, {}}, {9, true, "[1, 2]"}});
    store.record_answers(std::nullopt, "2026-12-19", 200, {{7, true, alfa}});  // same record
    EXPECT_EQ(test::query_int(file, "SELECT count(*) FROM records"), 2);
    EXPECT_EQ(test::query_int(file, "SELECT count(*) FROM record_facts"), 2);

    std::vector<StoredAnswer> answers;
    for (std::int64_t id = 1; id <= 4; ++id) {
        answers.push_back(*store.answer(id));
    }
    const std::vector<const StoredAnswer*> asked = {&answers[0], &answers[1], &answers[2],
                                                    &answers[3]};
    AnswerFacts expected;
    expected.found = true;
    expected.facts[1] = "ALFA SRL";  // Denumire, trimmed
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto facts = store.answer_facts(asked);
        ASSERT_EQ(facts.size(), 4u);
        EXPECT_EQ(facts[0], expected);
        EXPECT_EQ(facts[1], AnswerFacts{});  // not found: no facts, found false
        EXPECT_FALSE(facts[2]);              // no JSON object: no answer
        EXPECT_EQ(facts[3], expected);
    };
    ASSERT_EQ(WATCHED_FACTS[1].member, "denumire");
    check("kept when recorded");

    // A store from before facts were kept, and a blob kept for another table of facts.
    { Database(file).exec("DELETE FROM record_facts WHERE record_id = 1"); }
    { Database(file).exec("UPDATE record_facts SET facts = x'00' WHERE record_id = 2"); }
    check("read from the records");
    EXPECT_EQ(test::query_int(file, "SELECT count(*) FROM record_facts"), 2);
    EXPECT_EQ(test::query_int(file,
                              "SELECT length(facts) > 1 FROM record_facts WHERE "
                              "record_id = 2"),
              1);
    check("kept again");
}

TEST(AnswerStore, SchemaVersionDecidesWhetherTheFileIsUsed) {
    ScratchDir dir;
    const auto file = dir / "istoric.sqlite3";
    { AnswerStore store(file); }
    EXPECT_EQ(test::query_int(file, "PRAGMA user_version"), STORE_SCHEMA_VERSION);
    EXPECT_EQ(test::query_text(file, "PRAGMA journal_mode"), "wal");

    // A later version's store is left exactly as it is.
    { Database(file).exec("PRAGMA user_version = " + std::to_string(STORE_SCHEMA_VERSION + 1)); }
    const std::string later = test::read_bytes(file);
    EXPECT_THROW(AnswerStore{file}, NewerStoreError);
    EXPECT_EQ(test::read_bytes(file), later);

    // A file that is no database says so as damage, so that it can be put aside.
    test::write_bytes(file, std::string(4096, 'x'));
    try {
        AnswerStore store(file);
        FAIL() << "a file of x's opened as a store";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.damaged()) << e.what();
    }
}

#ifndef _WIN32
// POSIX modes; on Windows the folder under %LOCALAPPDATA% is the user's own already.
TEST(AnswerStore, FileAndFolderAreTheOwnersOnly) {
    ScratchDir dir;
    const auto folder = dir / "a" / "verificare-cif";
    make_private_folder(folder);
    { AnswerStore store(folder / STORE_FILE_NAME); }
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / STORE_FILE_NAME).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

TEST(AnswerStore, DataFolderFollowsTheEnvironment) {
    // The variables data_folder() reads, first to last, and what each case sets them to.
    struct Case {
        std::optional<std::string> values[3];
        std::optional<std::string> folder;
    };
#ifdef _WIN32
    const char* names[3] = {"VERIFICARE_CIF_HOME", "LOCALAPPDATA", "USERPROFILE"};
    const std::vector<Case> cases = {
        {{"C:\\h\\store", "C:\\l", "C:\\u"}, "C:\\h\\store"},
        {{std::nullopt, "C:\\l", "C:\\u"}, "C:\\l\\verificare-cif"},
        {{std::nullopt, std::nullopt, "C:\\u"}, std::nullopt},
    };
#else
    const char* names[3] = {"VERIFICARE_CIF_HOME", "XDG_DATA_HOME", "HOME"};
    const std::vector<Case> cases = {
        {{"/h/store", "/x", "/u"}, "/h/store"},
        {{std::nullopt, "/x", "/u"}, "/x/verificare-cif"},
        {{std::nullopt, "relative", "/u"}, "/u/.local/share/verificare-cif"},
        {{std::nullopt, std::nullopt, "/u"}, "/u/.local/share/verificare-cif"},
        {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    };
#endif
    for (const Case& c : cases) {
        const test::EnvGuard first(names[0], c.values[0]);
        const test::EnvGuard second(names[1], c.values[1]);
        const test::EnvGuard third(names[2], c.values[2]);
        const auto folder = data_folder();
        EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.folder);
    }
}

// SQLite's failures reach the user as their cause in Romanian words, whatever SQLite's own
// English says; only a file that could not be opened is said to be so.
TEST(StoreErrors, SqliteFailuresAreWordedInRomanian) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file)> fail;
        const char* cause;
        bool at_open;
    };
    const std::vector<Case> cases = {
        {"a write to a read-only store",
         [](const std::filesystem::path& file) {
             Database db(file);
             db.exec("CREATE TABLE t (x)");
             db.exec("PRAGMA query_only = 1");
             db.exec("INSERT INTO t VALUES (1)");
         },
         "fișierul este doar pentru citire", false},
        {"a full disk",
         [](const std::filesystem::path& file) {
             Database db(file);
             db.exec("CREATE TABLE t (x)");
             db.exec("PRAGMA max_page_count = 3");
             db.exec("INSERT INTO t VALUES (zeroblob(100000))");
         },
         "discul este plin", false},
        {"a file that is no database",
         [](const std::filesystem::path& file) {
             test::write_bytes(file, std::string(5000, 'z'));
             Database(file).exec("SELECT count(*) FROM sqlite_master");
         },
         "fișierul nu este un istoric al programului (nu este o bază de date)", false},
        {"a damaged database",
         [](const std::filesystem::path& file) {
             {
                 Database db(file);
                 db.exec("PRAGMA page_size = 4096");
                 db.exec("CREATE TABLE t (x)");
                 db.exec(
                     "INSERT INTO t VALUES (randomblob(3000)), (randomblob(3000)), "
                     "(randomblob(3000)), (randomblob(3000))");
             }
             std::string bytes = test::read_bytes(file);
             bytes.replace(4096, 4096, std::string(4096, '\x7f'));  // the table's root page
             test::write_bytes(file, bytes);
             Database(file).exec("SELECT sum(length(x)) FROM t");
         },
         "fișierul este deteriorat", false},
        {"a store whose folder is missing",
         [](const std::filesystem::path& file) {
             Database db(file.parent_path() / "lipsa" / "istoric.sqlite3");
         },
         "dosarul sau fișierul nu există", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        try {
            c.fail(dir / "istoric.sqlite3");
            ADD_FAILURE() << "no failure";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), c.cause);
            EXPECT_EQ(e.at_open(), c.at_open);
        }
    }
}

}  // namespace
}  // namespace anaf
