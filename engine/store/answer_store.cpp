// SPDX-License-Identifier: MIT
#include "store/answer_store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <unordered_map>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "record/record_text.h"
#include "store/data_folder.h"
#include "store/record_hash.h"
#include "store/stored_facts.h"

namespace anaf {
namespace {

// One step per schema version: STEPS[v] takes a store from version v to v + 1. A later
// version appends its step (ALTER TABLE ..., a new index) and raises STORE_SCHEMA_VERSION;
// stores of every earlier version then walk the steps they lack, in one transaction.
constexpr std::array<std::string_view, STORE_SCHEMA_VERSION> STEPS = {
    // 0 -> 1: the first schema.
    R"sql(
CREATE TABLE records (
    id INTEGER PRIMARY KEY,
    hash INTEGER NOT NULL,    -- record_hash(json, cut_at)
    cut_at INTEGER,           -- where the echoed query date was cut out of the record
    json TEXT NOT NULL
);
CREATE INDEX records_by_hash ON records (hash);
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    input_path TEXT NOT NULL,
    input_hash TEXT NOT NULL,
    query_date TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    finished_at INTEGER,
    status_counts TEXT,       -- JSON object: status word -> rows
    reused INTEGER NOT NULL DEFAULT 0,
    first_answer INTEGER,     -- the run's own answers lie in this id range
    last_answer INTEGER
);
CREATE TABLE answers (
    id INTEGER PRIMARY KEY,
    number INTEGER NOT NULL,
    query_date TEXT NOT NULL,
    fetched_at INTEGER NOT NULL,
    found INTEGER NOT NULL,
    record_id INTEGER REFERENCES records (id),
    echoed TEXT,              -- the echoed query date, when it was not the one sent
    run_id INTEGER REFERENCES runs (id)
);
CREATE INDEX answers_by_number ON answers (number, fetched_at);
CREATE TABLE run_reused (
    run_id INTEGER NOT NULL REFERENCES runs (id),
    answer_id INTEGER NOT NULL REFERENCES answers (id),
    PRIMARY KEY (run_id, answer_id)
) WITHOUT ROWID;
)sql",
    // 1 -> 2: what each code's next change report compares with.
    R"sql(
CREATE TABLE baselines (
    number INTEGER PRIMARY KEY,
    answer_id INTEGER NOT NULL REFERENCES answers (id)
) WITHOUT ROWID;
)sql",
    // 2 -> 3: each record's watched facts, the change report's side of it (a few short texts
    // instead of the whole record). Records kept before get theirs when first compared.
    R"sql(
CREATE TABLE record_facts (
    record_id INTEGER PRIMARY KEY REFERENCES records (id),
    facts BLOB NOT NULL       -- stored_facts.h
);
)sql",
};

// Facts are kept per record, and the record is kept without the echoed query date: no watched
// fact may be that date.
static_assert([] {
    // This runs at compile time: a watched fact that matches both the section and the member of
    // the echoed date stops the build.
    for (const WatchedFact& f : WATCHED_FACTS) {
        if (f.section == ECHOED_DATE_SECTION && f.member == ECHOED_DATE) {
            return false;
        }
    }
    return true;
}());

// An answer asked about the day it was fetched on: the only kind a change report compares.
constexpr std::string_view OWN_DAY =
    "a.query_date = date(a.fetched_at / 1000, 'unixepoch', 'localtime')";

// The limit serves twice: as SQLite's own busy timeout on the connection, and as the deadline of
// the retry loop in use_wal_journal.
constexpr int BUSY_TIMEOUT_MS = 15'000;

// Two processes opening a new store at once both turn it to WAL; SQLite answers the second
// SQLITE_BUSY at once, without its busy handler, so the wait is ours.
void use_wal_journal(Database& db) {
    // A steady clock keeps the deadline right when the system time is changed during the wait.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    for (;;) {
        try {
            db.exec("PRAGMA journal_mode = WAL");
            return;
        } catch (const StoreError& e) {
            // Only a lock held by someone else is worth another try. Any other error goes to the
            // caller at once, and so does the busy error itself once the deadline has passed.
            const bool busy = e.sqlite_code() == SQLITE_BUSY || e.sqlite_code() == SQLITE_LOCKED;
            if (!busy || std::chrono::steady_clock::now() >= give_up) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// read_answer reads these columns by position, 0 for a.id up to 7 for a.run_id, so a change of
// order or a new column here must be made there too.
constexpr std::string_view ANSWER_COLUMNS =
    "a.id, a.number, a.query_date, a.fetched_at, a.found, a.record_id, a.echoed, a.run_id";

// An answer a ledger run asked (at an invoice's date) is never the one a later answer is
// compared with.
std::string not_from_ledger() {
    // The answer of a single check has a NULL run_id, which equals no run's id; the subquery is
    // then empty and the answer stays eligible. That is why the test is NOT EXISTS and not a join,
    // which would drop such answers.
    return "NOT EXISTS (SELECT 1 FROM runs r WHERE r.id = a.run_id AND r.query_date = '" +
           std::string(LEDGER_RUN_DATE) + "')";
}

// `rest` continues the statement after the alias `a`, so it may open with a JOIN or a WHERE and
// must name the answer's columns through `a`.
std::string answer_query(std::string_view rest) {
    std::string sql = "SELECT ";
    sql += ANSWER_COLUMNS;
    sql += " FROM answers a ";
    sql += rest;
    return sql;
}

// SQLite reports 0 for a file in which the number was never set, so a new store starts its
// migration at STEPS[0].
int user_version(Database& db) {
    Statement s(db.handle(), "PRAGMA user_version");
    return s.step() ? static_cast<int>(s.int64(0)) : 0;
}

void refuse_newer(int version) {
    if (version > STORE_SCHEMA_VERSION) {
        throw NewerStoreError("the store has schema version " + std::to_string(version) +
                              "; this program knows up to " + std::to_string(STORE_SCHEMA_VERSION));
    }
}

}  // namespace

// Members are initialised in the order declared, and that order matters: db opens the file,
// schema_ready runs prepare(), and only then are the statements compiled, which needs their tables
// to exist. Destruction runs the other way, so the statements go before the connection they belong
// to. A new statement belongs below schema_ready.
struct AnswerStore::Impl {
    Database db;
    // Its value is not what counts: its place between db and the statements makes prepare() run at
    // the right moment.
    bool schema_ready;
    Statement find_record;
    Statement insert_record;
    Statement insert_answer;
    // The first batch of a run sets first_answer and coalesce keeps it from then on, while
    // last_answer moves with each batch. Batches with ids 11 to 20 and 31 to 40 leave the range 11
    // to 40, in which another writer's 21 to 30 may lie.
    Statement mark_run_answers;
    Statement latest;
    // Orders by fetch time, then id. For answer 12 fetched at 5000, answer 11 at 5000 comes before
    // it and answer 13 at 5000 does not, while answer 20 at 4999 does. The separate fetched_at <=
    // ?2 bound gives the index on (number, fetched_at) a plain range to search.
    Statement before_answer;
    // With only a time to go by there is no id to break a tie, so an answer fetched in that very
    // millisecond is left out.
    Statement before_time;
    Statement by_id;
    Statement load_record;
    Statement baseline;
    // Takes the same order and tie-break as before_answer, but admits only answers whose query
    // date is the local day of their fetch, which shuts out more than the ledger test does.
    Statement own_day_before_answer;
    Statement own_day_before_time;
    Statement load_facts;
    Statement keep_facts;
    RecordFacts facts_reader;

    explicit Impl(const std::filesystem::path& file)
        : db(created(file)),
          schema_ready(prepare(db)),
          find_record(db.handle(), "SELECT id, cut_at, json FROM records WHERE hash = ?1"),
          insert_record(db.handle(),
                        "INSERT INTO records (hash, cut_at, json) VALUES (?1, ?2, ?3)"),
          insert_answer(db.handle(),
                        "INSERT INTO answers (number, query_date, fetched_at, found, record_id, "
                        "echoed, run_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
          mark_run_answers(db.handle(),
                           "UPDATE runs SET first_answer = coalesce(first_answer, ?2), "
                           "last_answer = ?3 WHERE id = ?1"),
          latest(db.handle(),
                 answer_query("WHERE a.number = ?1 AND a.fetched_at >= ?2 AND a.fetched_at < ?3 "
                              "AND a.query_date = ?4 ORDER BY a.fetched_at DESC, a.id DESC "
                              "LIMIT 1")),
          before_answer(
              db.handle(),
              answer_query("WHERE a.number = ?1 AND a.fetched_at <= ?2 AND "
                           "(a.fetched_at < ?2 OR a.id < ?3) AND " +
                           not_from_ledger() + " ORDER BY a.fetched_at DESC, a.id DESC LIMIT 1")),
          before_time(db.handle(), answer_query("WHERE a.number = ?1 AND a.fetched_at < ?2 AND " +
                                                not_from_ledger() +
                                                " ORDER BY a.fetched_at DESC, a.id DESC LIMIT 1")),
          by_id(db.handle(), answer_query("WHERE a.id = ?1")),
          load_record(db.handle(), "SELECT cut_at, json FROM records WHERE id = ?1"),
          baseline(db.handle(),
                   answer_query("JOIN baselines b ON b.answer_id = a.id WHERE b.number = ?1")),
          own_day_before_answer(db.handle(),
                                answer_query("WHERE a.number = ?1 AND a.fetched_at <= ?2 AND "
                                             "(a.fetched_at < ?2 OR a.id < ?3) AND " +
                                             std::string(OWN_DAY) +
                                             " ORDER BY a.fetched_at DESC, a.id DESC LIMIT 1")),
          own_day_before_time(
              db.handle(),
              answer_query("WHERE a.number = ?1 AND a.fetched_at < ?2 AND " + std::string(OWN_DAY) +
                           " ORDER BY a.fetched_at DESC, a.id DESC LIMIT 1")),
          load_facts(db.handle(), "SELECT facts FROM record_facts WHERE record_id = ?1"),
          keep_facts(db.handle(),
                     "INSERT OR REPLACE INTO record_facts (record_id, facts) VALUES (?1, ?2)") {}

    // Called in db's initialiser, so make_private_file has run before SQLite opens the path. It
    // hands back the same reference to let both steps fit in one expression.
    static const std::filesystem::path& created(const std::filesystem::path& file) {
        make_private_file(file);
        return file;
    }

    static bool prepare(Database& db) {
        // The timeout is set first so that the statements below wait for another process's lock
        // instead of failing at once.
        db.set_busy_timeout(BUSY_TIMEOUT_MS);
        // Reading the schema version first tells a damaged file or a later schema apart
        // before anything is written to it.
        refuse_newer(user_version(db));
        // Records run from 1.5 to 3 KB: on 8 KB pages one of 2.2 KB wastes a third of its page
        // at most, on the default 4 KB pages nearly half. Only a new, empty file takes it.
        db.exec("PRAGMA page_size = 8192");
        use_wal_journal(db);
        // In WAL mode this level syncs at checkpoints rather than at each commit. A power cut may
        // lose the last commits but does not corrupt the file; a killed process loses none.
        db.exec("PRAGMA synchronous = NORMAL");
        // A first run writes some 2 KB per company: a larger cache and fewer, larger
        // checkpoints (16 MB of WAL rather than 4) halve the time its batches spend here.
        db.exec("PRAGMA cache_size = -16384");
        db.exec("PRAGMA wal_autocheckpoint = 4096");
        migrate(db);
        return true;
    }

    static void migrate(Database& db) {
        // A store already up to date is settled by this one read, without taking the write lock.
        if (user_version(db) == STORE_SCHEMA_VERSION) {
            return;
        }
        Transaction t(db);
        int version = user_version(db);  // again, under the write lock
        // Another process may have migrated the store between the first read and the lock, perhaps
        // a later program to a later schema, so both checks are made again.
        refuse_newer(version);
        // A store at version 1 runs STEPS[1] and STEPS[2]; one that another process has just
        // brought up to date runs none.
        for (; version < STORE_SCHEMA_VERSION; ++version) {
            db.exec(STEPS[static_cast<std::size_t>(version)]);
        }
        db.exec("PRAGMA user_version = " + std::to_string(STORE_SCHEMA_VERSION));
        t.commit();
    }

    // The id of the stored record with this text, storing it and its facts when it is new
    // (`record` is the whole text `split` was cut from).
    std::int64_t record_id(const SplitRecord& split, std::string_view record) {
        // The hash only narrows the search through its index, which is not unique. Two different
        // records may share a hash, so the loop compares the candidates in full.
        const std::int64_t hash = record_hash(split.shared, split.cut_at);
        find_record.bind(1, hash);
        while (find_record.step()) {
            // The cut position is part of the identity: the same remaining text with the date cut
            // from another place would join back into a different record.
            if (find_record.optional_int64(1) == split.cut_at &&
                find_record.text(2) == split.shared) {
                // The id is read before the reset, after which the row's columns are no longer
                // available. The reset is needed on this early return too, since SQLite refuses
                // new bindings on a statement still in the middle of its rows.
                const std::int64_t id = find_record.int64(0);
                find_record.reset();
                return id;
            }
        }
        find_record.reset();
        insert_record.bind(1, hash).bind(2, split.cut_at).bind(3, std::string_view{split.shared});
        insert_record.run();
        const std::int64_t id = db.last_insert_id();
        // The facts come from the whole record, not from the cut text. record_answers calls this
        // inside its transaction, so a record and its facts are committed together.
        keep(id, facts_reader.read(record));
        return id;
    }

    // Replacing lets answer_facts write over facts that were kept for another table of watched
    // facts, where a plain insert would fail on the primary key.
    void keep(std::int64_t record_id, const std::optional<AnswerFacts>& facts) {
        keep_facts.bind(1, record_id).bind_blob(2, encode_facts(facts));
        keep_facts.run();
    }

    // The facts kept for a record; nothing when none are, or they were kept for another table
    // of watched facts.
    std::optional<std::optional<AnswerFacts>> kept_facts(std::int64_t record_id) {
        load_facts.bind(1, record_id);
        DecodedFacts decoded;
        if (load_facts.step()) {
            // Decoded before the reset below, while the row's blob can still be read.
            decoded = decode_facts(load_facts.blob(0));
        }
        load_facts.reset();
        // The two levels of optional differ: an empty outer one means the record's text has to be
        // read, while an empty inner one is itself the kept result, that the record gives no
        // facts.
        if (!decoded.current) {
            return std::nullopt;
        }
        return std::move(decoded.facts);
    }

    // The facts a record gives, read from its text (the record kept without its echoed date,
    // which no watched fact is, and so joined with any echo).
    std::optional<AnswerFacts> read_facts(const StoredAnswer& answer) {
        // Works on a copy, because the caller's answer is const and may have been loaded without
        // its record.
        StoredAnswer with_record = answer;
        RecordCache none;
        fill_record(with_record, none);
        // Nothing to read when the answer has no record id or its record is gone.
        if (with_record.record.empty()) {
            return std::nullopt;
        }
        return facts_reader.read(with_record.record);
    }

    // Expects a statement built by answer_query and standing on a row. The texts are copied, so
    // the answer outlives the next step; `record` stays empty until fill_record joins it.
    StoredAnswer read_answer(const Statement& s) {
        StoredAnswer a;
        a.id = s.int64(0);
        a.number = s.int64(1);
        a.query_date = std::string(s.text(2));
        a.fetched_at = s.int64(3);
        a.found = s.int64(4) != 0;
        a.run_id = s.optional_int64(7);
        a.record_id = s.optional_int64(5);
        // NULL stands for the usual echo of the query date; fill_record works that out again when
        // it joins the record.
        if (!s.is_null(6)) {
            a.echoed = std::string(s.text(6));
        }
        return a;
    }

    using RecordCache =
        std::unordered_map<std::int64_t, std::pair<std::optional<std::int64_t>, std::string>>;

    // Fills answer.record from its record id and echoed value.
    void fill_record(StoredAnswer& answer, RecordCache& cache) {
        // A "not found" answer has no record id, and its record stays empty.
        const auto record_id = answer.record_id;
        if (!record_id) {
            return;
        }
        // The cache holds the cut position and the shared text by record id, so a record that many
        // answers share is loaded once per lookup. An id with no row is cached as an empty pair
        // and not asked for again.
        auto it = cache.find(*record_id);
        if (it == cache.end()) {
            load_record.bind(1, *record_id);
            std::pair<std::optional<std::int64_t>, std::string> shared;
            if (load_record.step()) {
                // Copied out before the reset, which ends the life of the statement's text.
                shared = {load_record.optional_int64(0), std::string(load_record.text(1))};
            }
            load_record.reset();
            it = cache.emplace(*record_id, std::move(shared)).first;
        }
        // Puts back the date that record_answers cut out: the stored echo where it differed,
        // otherwise the usual one for this answer's query date. The shared text alone is not what
        // the service sent.
        const std::string echoed = answer.echoed ? *answer.echoed : usual_echo(answer.query_date);
        answer.record = join_record(it->second.second, it->second.first, echoed);
    }

    // The one answer a statement selects, with its record when asked.
    std::optional<StoredAnswer> one_answer(Statement& s, bool with_record = true) {
        // The caller binds first. A single step is enough, since the statements passed here select
        // by a key or end in LIMIT 1.
        std::optional<StoredAnswer> out;
        if (s.step()) {
            std::unordered_map<std::int64_t, std::pair<std::optional<std::int64_t>, std::string>>
                cache;
            out = read_answer(s);
            if (with_record) {
                fill_record(*out, cache);
            }
        }
        // Done whether or not a row was found, so that the shared statement can be bound again and
        // holds no read open.
        s.reset();
        return out;
    }

    // One cache serves all the rows. Loading a record in the middle of the loop does not disturb
    // `s`, because load_record is a statement of its own.
    std::vector<StoredAnswer> all_answers(Statement& s, bool with_records = true) {
        std::vector<StoredAnswer> out;
        std::unordered_map<std::int64_t, std::pair<std::optional<std::int64_t>, std::string>> cache;
        while (s.step()) {
            out.push_back(read_answer(s));
            if (with_records) {
                fill_record(out.back(), cache);
            }
        }
        s.reset();
        return out;
    }

    // Reads by position in the order of RUN_COLUMNS, so the two must change together.
    StoredRun read_run(const Statement& s) {
        StoredRun run;
        run.id = s.int64(0);
        run.input_path = std::string(s.text(1));
        run.input_hash = std::string(s.text(2));
        run.query_date = std::string(s.text(3));
        run.started_at = s.int64(4);
        run.finished_at = s.optional_int64(5);
        if (!s.is_null(6)) {
            // With exceptions turned off, text that is not JSON gives a discarded value, which is
            // no object: the run is still returned, with empty counts. Members that are not
            // integers are skipped below for the same reason.
            const auto counts = nlohmann::json::parse(s.text(6), nullptr, false);
            if (counts.is_object()) {
                for (const auto& [status, rows] : counts.items()) {
                    if (rows.is_number_integer()) {
                        run.status_counts[status] = rows.get<std::int64_t>();
                    }
                }
            }
        }
        run.reused = s.int64(7);
        return run;
    }
};

// The opening, checking and migrating happen in Impl's initialisers, so an error thrown there
// leaves no AnswerStore behind.
AnswerStore::AnswerStore(const std::filesystem::path& file) : impl_(std::make_unique<Impl>(file)) {}

// Defined here, where Impl is a complete type; the unique_ptr could not delete it from the header.
AnswerStore::~AnswerStore() = default;

// A single INSERT is a transaction of its own in SQLite. finished_at stays NULL until finish_run,
// which is how a run that never ended is told apart. The returned id is what the other writing
// calls take.
std::int64_t AnswerStore::begin_run(const RunStart& run) {
    Statement s(impl_->db.handle(),
                "INSERT INTO runs (input_path, input_hash, query_date, started_at) "
                "VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, std::string_view{run.input_path})
        .bind(2, std::string_view{run.input_hash})
        .bind(3, std::string_view{run.query_date})
        .bind(4, run.started_at);
    s.run();
    return impl_->db.last_insert_id();
}

void AnswerStore::record_answers(std::optional<std::int64_t> run_id, std::string_view query_date,
                                 UnixMillis fetched_at, const std::vector<NewAnswer>& answers) {
    // Besides sparing an empty transaction, this guarantees that `first` and `last` are set when
    // they are dereferenced below.
    if (answers.empty()) {
        return;
    }
    Impl& d = *impl_;
    const std::string usual = usual_echo(query_date);
    // Records, facts, answers and the run's id range are committed together, so an interrupted
    // batch leaves none of them.
    Transaction t(d.db);
    std::optional<std::int64_t> first, last;
    for (const NewAnswer& a : answers) {
        std::optional<std::int64_t> record_id;
        std::optional<std::string> echoed;
        if (a.found) {
            SplitRecord split = split_record(a.record);
            record_id = d.record_id(split, a.record);
            // The echo is kept only when a date was cut out and differs from the usual one. The
            // common case costs a NULL, and a record without a date has nothing to put back.
            if (split.cut_at && split.echoed != usual) {
                echoed = std::move(split.echoed);
            }
        }
        // The whole batch shares one fetch time, so among its answers the id decides, which
        // follows the order of `answers`.
        d.insert_answer.bind(1, a.number)
            .bind(2, query_date)
            .bind(3, fetched_at)
            .bind(4, std::int64_t{a.found ? 1 : 0})
            .bind(5, record_id)
            .bind(6, echoed)
            .bind(7, run_id);
        d.insert_answer.run();
        // Read straight after the answer's own insert, because record_id() may have inserted rows
        // into other tables for the same answer.
        last = d.db.last_insert_id();
        if (!first) {
            first = last;
        }
    }
    // A single check belongs to no run and has no range to extend.
    if (run_id) {
        d.mark_run_answers.bind(1, *run_id).bind(2, *first).bind(3, *last);
        d.mark_run_answers.run();
    }
    t.commit();
}

// The count is set, not added to, so one call should carry all the answers the run reused; a
// second call would replace the count while its rows joined the earlier ones. The rows and the
// count are committed together.
void AnswerStore::note_reused(std::int64_t run_id, const std::vector<std::int64_t>& answer_ids) {
    Transaction t(impl_->db);
    Statement insert(impl_->db.handle(),
                     "INSERT OR IGNORE INTO run_reused (run_id, answer_id) VALUES (?1, ?2)");
    // OR IGNORE lets an answer already noted for this run pass without an error.
    for (const std::int64_t id : answer_ids) {
        insert.bind(1, run_id).bind(2, id);
        insert.run();
    }
    Statement count(impl_->db.handle(), "UPDATE runs SET reused = ?2 WHERE id = ?1");
    count.bind(1, run_id).bind(2, static_cast<std::int64_t>(answer_ids.size()));
    count.run();
    t.commit();
}

void AnswerStore::finish_run(std::int64_t run_id, UnixMillis finished_at,
                             const std::map<std::string, std::int64_t>& status_counts) {
    // Made an object from the start, so that a run without counts stores {} and not null, which
    // read_run would not take for an object.
    nlohmann::json counts = nlohmann::json::object();
    for (const auto& [status, rows] : status_counts) {
        counts[status] = rows;
    }
    Statement s(impl_->db.handle(),
                "UPDATE runs SET finished_at = ?2, status_counts = ?3 WHERE id = ?1");
    s.bind(1, run_id).bind(2, finished_at).bind(3, std::string_view{counts.dump()});
    s.run();
}

std::vector<StoredAnswer> AnswerStore::latest_answers(const std::vector<std::int64_t>& numbers,
                                                      std::string_view query_date, UnixMillis from,
                                                      UnixMillis to, bool with_records) {
    Impl& d = *impl_;
    std::vector<StoredAnswer> out;
    // Shared by all the numbers, so a record that several answers point to is loaded once.
    std::unordered_map<std::int64_t, std::pair<std::optional<std::int64_t>, std::string>> cache;
    // One read transaction for the whole lookup: a consistent view, and no lock per number.
    Transaction reading(d.db, Transaction::Mode::read);
    for (const std::int64_t number : numbers) {
        // The start is included and the end is not, so adjoining ranges never claim the same
        // answer twice.
        d.latest.bind(1, number).bind(2, from).bind(3, to).bind(4, query_date);
        // A number without an answer adds nothing, so the result can be shorter than `numbers`;
        // match the two by StoredAnswer::number, not by place.
        if (d.latest.step()) {
            out.push_back(d.read_answer(d.latest));
            if (with_records) {
                d.fill_record(out.back(), cache);
            }
        }
        d.latest.reset();
    }
    reading.commit();
    return out;
}

std::optional<StoredAnswer> AnswerStore::answer(std::int64_t id) {
    impl_->by_id.bind(1, id);
    return impl_->one_answer(impl_->by_id);
}

// Passes the answer's id along with its time, so that two answers of the same millisecond still
// have a definite order.
std::optional<StoredAnswer> AnswerStore::previous_answer(const StoredAnswer& answer) {
    impl_->before_answer.bind(1, answer.number).bind(2, answer.fetched_at).bind(3, answer.id);
    return impl_->one_answer(impl_->before_answer);
}

std::optional<StoredAnswer> AnswerStore::previous_answer(std::int64_t number, UnixMillis before) {
    impl_->before_time.bind(1, number).bind(2, before);
    return impl_->one_answer(impl_->before_time);
}

std::vector<std::optional<StoredAnswer>> AnswerStore::previous_answers(
    const std::vector<StoredAnswer>& answers, bool with_records) {
    Impl& d = *impl_;
    std::vector<std::optional<StoredAnswer>> out;
    out.reserve(answers.size());
    // One read transaction for the whole lookup, as for resume.
    Transaction reading(d.db, Transaction::Mode::read);
    for (const StoredAnswer& a : answers) {
        d.before_answer.bind(1, a.number).bind(2, a.fetched_at).bind(3, a.id);
        // An answer with no predecessor gets an empty entry, so the result stays parallel to
        // `answers`.
        out.push_back(d.one_answer(d.before_answer, with_records));
    }
    reading.commit();
    return out;
}

// Works in two passes: the first takes the facts already kept and lists the records that have
// none, the second reads those records and keeps their facts. Results are placed by index, so the
// order of the map does not matter.
std::vector<std::optional<AnswerFacts>> AnswerStore::answer_facts(
    const std::vector<const StoredAnswer*>& answers) {
    Impl& d = *impl_;
    std::vector<std::optional<AnswerFacts>> out(answers.size());
    // Record id -> the answers (by place) that share it; most records are asked once here.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> unread;
    // Record id to the first place that asked for it; later answers on the same record copy from
    // that place instead of querying again.
    std::unordered_map<std::int64_t, std::size_t> first_of;
    first_of.reserve(answers.size());
    {
        // Confined to its own block so that it has ended before the write transaction below
        // begins; SQLite does not accept a BEGIN inside an open transaction.
        Transaction reading(d.db, Transaction::Mode::read);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const StoredAnswer& a = *answers[i];
            if (!a.found) {
                // An empty set of facts, which differs from no facts at all: the company was not
                // listed, and that is known.
                out[i] = AnswerFacts{};
                continue;
            }
            // A found answer without a record keeps the empty optional it was created with.
            if (!a.record_id) {
                continue;
            }
            // emplace leaves an existing entry alone, so on a repeat `seen` still points to the
            // first place.
            const auto [seen, first] = first_of.emplace(*a.record_id, i);
            if (!first) {
                // If the record is still unread this copies an empty value, and the place is
                // queued to be filled later. With answers 0 and 2 both on unread record 7,
                // `unread` holds 7 -> [0, 2], and one read fills both.
                out[i] = out[seen->second];
                if (const auto it = unread.find(*a.record_id); it != unread.end()) {
                    it->second.push_back(i);
                }
                continue;
            }
            if (auto kept = d.kept_facts(*a.record_id)) {
                out[i] = std::move(*kept);
            } else {
                unread[*a.record_id].push_back(i);
            }
        }
        reading.commit();
    }
    // When every record has its facts, no write lock is taken.
    if (unread.empty()) {
        return out;
    }
    Transaction t(d.db);
    for (const auto& [record_id, places] : unread) {
        // Any one of the places will do: they share the record and can differ only in the echoed
        // date, which is no watched fact.
        const std::optional<AnswerFacts> facts = d.read_facts(*answers[places.front()]);
        // A result without facts is kept as well as any other.
        d.keep(record_id, facts);
        for (const std::size_t i : places) {
            out[i] = facts;
        }
    }
    t.commit();
    return out;
}

std::vector<StoredAnswer> AnswerStore::run_answers(std::int64_t run_id, bool with_records) {
    Impl& d = *impl_;
    // The run's own answers lie in its id range (other writers may have written between
    // them, hence the run_id test); an index on run_id would cost bytes on every answer.
    Statement own(d.db.handle(),
                  answer_query("JOIN runs r ON r.id = ?1 WHERE a.id BETWEEN r.first_answer AND "
                               "r.last_answer AND a.run_id = ?1"));
    // A run that has recorded no answers has a NULL range, and BETWEEN with NULL matches nothing,
    // so it yields no rows of its own.
    own.bind(1, run_id);
    std::vector<StoredAnswer> out = d.all_answers(own, with_records);
    // The reused answers were stored by other calls, under another run_id or none, so only
    // run_reused ties them to this run.
    Statement reused(d.db.handle(),
                     answer_query("JOIN run_reused u ON u.answer_id = a.id WHERE u.run_id = ?1"));
    reused.bind(1, run_id);
    std::vector<StoredAnswer> earlier = d.all_answers(reused, with_records);
    out.insert(out.end(), std::make_move_iterator(earlier.begin()),
               std::make_move_iterator(earlier.end()));
    // Neither query states an order, so the merged list is sorted by id, the order in which the
    // answers were written.
    std::sort(out.begin(), out.end(),
              [](const StoredAnswer& x, const StoredAnswer& y) { return x.id < y.id; });
    return out;
}

std::vector<std::optional<StoredAnswer>> AnswerStore::baselines(
    const std::vector<std::int64_t>& numbers, const std::vector<StoredAnswer*>& now,
    UnixMillis before) {
    Impl& d = *impl_;
    std::vector<std::optional<StoredAnswer>> out;
    out.reserve(numbers.size());
    Transaction reading(d.db, Transaction::Mode::read);
    // `now` is read at the same index, so it must have at least as many entries as `numbers`.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        d.baseline.bind(1, numbers[i]);
        // An answer fixed by fix_baselines wins over any that the two searches below would find.
        std::optional<StoredAnswer> fixed = d.one_answer(d.baseline, false);
        // With a current answer at hand, its time and id keep the search from returning that
        // answer itself or a later one.
        if (!fixed && now[i]) {
            d.own_day_before_answer.bind(1, numbers[i])
                .bind(2, now[i]->fetched_at)
                .bind(3, now[i]->id);
            fixed = d.one_answer(d.own_day_before_answer, false);
        } else if (!fixed) {
            // No current answer for this number, so only the time limit applies.
            d.own_day_before_time.bind(1, numbers[i]).bind(2, before);
            fixed = d.one_answer(d.own_day_before_time, false);
        }
        // Pushed even when empty, to keep the result parallel to `numbers`.
        out.push_back(std::move(fixed));
    }
    reading.commit();
    return out;
}

// Replaces whatever was fixed before. If a number occurs twice in the list, its last pair stands.
void AnswerStore::fix_baselines(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& number_answer) {
    if (number_answer.empty()) {
        return;
    }
    Transaction t(impl_->db);
    Statement fix(impl_->db.handle(),
                  "INSERT OR REPLACE INTO baselines (number, answer_id) VALUES (?1, ?2)");
    for (const auto& [number, answer_id] : number_answer) {
        fix.bind(1, number).bind(2, answer_id);
        fix.run();
    }
    t.commit();
}

namespace {
// read_run depends on this order. The space at the end lets the callers append a WHERE or an ORDER
// BY directly.
constexpr std::string_view RUN_COLUMNS =
    "SELECT id, input_path, input_hash, query_date, started_at, finished_at, status_counts, "
    "reused FROM runs ";
}

std::optional<StoredRun> AnswerStore::run(std::int64_t id) {
    Statement s(impl_->db.handle(), std::string(RUN_COLUMNS) + "WHERE id = ?1");
    s.bind(1, id);
    // The id is the primary key, so there is one row or none.
    if (!s.step()) {
        return std::nullopt;
    }
    return impl_->read_run(s);
}

std::vector<StoredRun> AnswerStore::runs() {
    // Without deletions, SQLite gives each new run an id above the largest so far, so ordering by
    // id is ordering by when they began.
    Statement s(impl_->db.handle(), std::string(RUN_COLUMNS) + "ORDER BY id");
    std::vector<StoredRun> out;
    while (s.step()) {
        out.push_back(impl_->read_run(s));
    }
    return out;
}

}  // namespace anaf
