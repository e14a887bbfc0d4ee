// SPDX-License-Identifier: MIT
#include "store/run_history.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <new>
#include <numeric>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <anaf/cif.h>
#include <anaf/status.h>

#include "core/column_names.h"
#include "store/answer_store.h"
#include "store/data_folder.h"
#include "store/record_hash.h"
#include "util/local_time.h"
#include "util/system_error_text.h"

namespace anaf {
namespace {

// Keeps the answer store beside a running check, turning store failures into a note for the
// report. The constructor opens the store, replacing a damaged one; begin_run then enters the run,
// the reuse methods offer earlier answers, record adds fresh ones and finish_run closes the entry
// with its status counts. Store access after opening goes through guarded, which skips its step
// once store_ is null and hands failures to give_up, so one failure ends store use for the rest of
// the run. begin_run has to come before finish_run and read_todays_run, which do nothing without
// run_id_.
std::string local_text(UnixMillis ms, const char* format) {
    const std::tm tm = local_time(static_cast<std::time_t>(ms / 1000));
    char text[32];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// The local calendar day `date` ("%Y-%m-%d") as [midnight, next midnight) in Unix ms.
std::optional<std::pair<UnixMillis, UnixMillis>> local_day(const std::string& date) {
    int year = 0, month = 0, day = 0;
    if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) != 3) {
        return std::nullopt;
    }
    // mktime normalises an overflowing day, so the end of 2024-01-31 is asked for as January 32
    // and comes out as February 1. With tm_isdst at -1 it also works out daylight saving itself,
    // so a day on which the clock changes correctly spans 23 or 25 hours instead of a fixed 24.
    const auto midnight = [&](int d) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = d;
        tm.tm_isdst = -1;
        return static_cast<UnixMillis>(std::mktime(&tm)) * 1000;
    };
    return std::pair{midnight(day), midnight(day + 1)};
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A damaged store is kept beside the new one under a dated name, never deleted.
std::filesystem::path move_aside(const std::filesystem::path& file, UnixMillis now) {
    const std::string stamp = local_text(now, "%Y%m%d-%H%M%S");
    std::filesystem::path aside;
    // The stamp has one-second resolution, so a second file set aside within the same second gets
    // "-1", the next "-2", until a free name is found.
    for (int n = 0;; ++n) {
        aside = file;
        aside += ".deteriorat-";
        aside += stamp;
        if (n > 0) {
            aside += "-";
            aside += std::to_string(n);
        }
        if (!std::filesystem::exists(aside)) {
            break;
        }
    }
    // This rename throws on failure, because without it no new store can take the old name. The
    // companions below are moved on a best-effort basis.
    std::filesystem::rename(file, aside);
    // SQLite finds its write-ahead log by the database's name. The companions therefore follow the
    // renamed file, and a new database does not start next to a log that belongs to the old one.
    for (const char* companion : {"-wal", "-shm"}) {
        std::filesystem::path from = file, to = aside;
        from += companion;
        to += companion;
        std::error_code ec;
        if (std::filesystem::exists(from, ec)) {
            std::filesystem::rename(from, to, ec);
        }
    }
    return aside;
}

// A failure beside SQLite's (renaming a damaged file, memory) in the user's words.
std::string cause_of(const std::exception& e) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        // A Windows error code is mapped to its portable equivalent here where one exists;
        // system_error_text is given only such errno values. Other codes fall through to e.what().
        const std::error_condition condition = system->code().default_error_condition();
        if (condition.category() == std::generic_category()) {
            return system_error_text(condition.value());
        }
    }
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        return "memoria nu ajunge";
    }
    return e.what();
}

// The status word of an output row: EROARE_FINALA for every "EROARE_FINALA: ..." text.
std::string status_word(const CellValue& status) {
    const std::string text = status.is_text() ? status.as_text() : std::string();
    // Without a colon, find returns npos and substr keeps the whole text. A cell that is not text
    // gives an empty word.
    return text.substr(0, text.find(':'));
}

}  // namespace

RunHistory::RunHistory(const StoreOptions& options) : clock_(options.wall_clock_ms) {
    if (!options.enabled) {
        // Only trouble_ is set: the user turned the store off, so there is no note to show.
        trouble_ = "nu este folosit";
        return;
    }
    const auto folder = options.folder ? options.folder : data_folder();
    if (!folder) {
        trouble_ = "lipsește dosarul utilizatorului";
        note_ =
            "Nu am unde păstra istoricul răspunsurilor (lipsește dosarul utilizatorului); "
            "verificarea a rulat fără el.";
        return;
    }
    // Set before anything can fail, since both move_aside and give_up work on file_.
    file_ = *folder / STORE_FILE_NAME;
    try {
        make_private_folder(*folder);
        store_ = std::make_unique<AnswerStore>(file_);
    } catch (const NewerStoreError&) {
        // The file stays where it is, so the newer program can go on using it; store_ stays null
        // for this run.
        trouble_ = "a fost scris de o versiune mai nouă a programului";
        note_ =
            "Istoricul răspunsurilor a fost scris de o versiune mai nouă a programului; "
            "verificarea a rulat fără el.";
    } catch (const StoreError& e) {
        // Only damage justifies replacing the file. After any other failure it is left untouched
        // and the run goes on without a store.
        if (!e.damaged()) {
            give_up(e, e.at_open() ? "deschis" : "folosit");
            return;
        }
        try {
            const auto aside = move_aside(file_, now());
            store_ = std::make_unique<AnswerStore>(file_);
            // The history is set aside, not lost, but no report can compare with it.
            trouble_ = "era deteriorat; l-am păstrat deoparte ca " + utf8(aside.filename());
            note_ = "Istoricul răspunsurilor era deteriorat: l-am păstrat deoparte ca " +
                    utf8(aside.filename()) + " și am început unul nou.";
        } catch (const std::exception& again) {
            // Either the rename or the second opening failed. store_ is still null, so the later
            // guarded steps do nothing.
            trouble_ = "este deteriorat: " + cause_of(again);
            note_ = "Istoricul răspunsurilor este deteriorat și nu l-am putut înlocui (" +
                    cause_of(again) + "); verificarea a rulat fără el.";
        }
    } catch (const std::exception& e) {
        give_up(StoreError(cause_of(e), 0), "folosit");
    }
}

RunHistory::~RunHistory() = default;

// wall_clock_ms takes its clock from a StoreOptions, so one is built just to carry the clock given
// to the constructor.
std::int64_t RunHistory::now() const {
    StoreOptions clock;
    clock.wall_clock_ms = clock_;
    return wall_clock_ms(clock);
}

void RunHistory::give_up(const StoreError& e, const char* what) {
    // Read before the reset below. It is false when the constructor calls, and it decides both
    // whether a damaged file is moved and how the note is worded.
    const bool was_open = store_ != nullptr;
    if (trouble_.empty()) {
        trouble_ = e.what();
    }
    // The store is released before its file is renamed, as Windows generally refuses to rename a
    // file that is open.
    store_.reset();
    // Damage found in mid-run moves the file away so that a later run can start a new one. A
    // failed move is swallowed, because this run is already going on without the store.
    if (e.damaged() && was_open) {
        try {
            move_aside(file_, now());
        } catch (const std::exception&) {
        }
    }
    // The first note wins: one written when a damaged store was replaced is not overwritten by a
    // later failure.
    if (note_.empty()) {
        note_ = std::string("Istoricul răspunsurilor nu a putut fi ") + what + " (" + e.what() +
                "); verificarea a rulat " + (was_open ? "mai departe " : "") + "fără el.";
    }
}

// Runs step only while the store is open and lets no standard exception out. Callers see no result
// code, so whatever step was to fill must already hold a usable default, as the empty list in
// days_answers does.
template <typename F>
void RunHistory::guarded(const char* what, F&& step) {
    if (!store_) {
        return;
    }
    try {
        step();
    } catch (const StoreError& e) {
        give_up(e, what);
    } catch (const std::exception& e) {
        // A full disk can also surface as a failed allocation or file error of our own.
        give_up(StoreError(cause_of(e), 0), what);
    }
}

void RunHistory::read_todays_run(
    const std::function<void(AnswerStore& store, std::int64_t run_id, const std::string& query_date,
                             std::int64_t started_at)>& read) {
    // The date is compared with the day the run started, not the current one, so a run begun at
    // 23:58 still qualifies after midnight.
    if (run_id_ && query_date_ == local_text(started_at_, "%Y-%m-%d")) {
        guarded("citit", [&] { read(*store_, *run_id_, query_date_, started_at_); });
    }
}

std::string RunHistory::unused_reason() const {
    // Both conditions matter: after a damaged store is replaced, store_ is open and recording
    // works, yet trouble_ still explains why there is no history to read.
    if (store_ && trouble_.empty()) {
        return {};
    }
    return trouble_.empty() ? "nu este folosit" : trouble_;
}

void RunHistory::begin_run(const RunInput& input, const std::string& query_date) {
    guarded("scris", [&] {
        RunStart run;
        if (input.codes) {
            std::uint64_t h = fnv1a64({});
            for (const CellValue& code : *input.codes) {
                // The newline keeps the boundaries between codes in the hash: "12", "3" feeds
                // different bytes from "1", "23".
                h = fnv1a64(text_form(code) + "\n", h);
            }
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
            run.input_hash = hex;
        } else {
            run.input_path = utf8(input.file);
            run.input_hash = file_hash_hex(input.file);
        }
        run.query_date = query_date;
        run.started_at = now();
        // run_id_ is set only once the store has accepted the run, so a failed start leaves it
        // empty and finish_run returns at once.
        run_id_ = store_->begin_run(run);
        query_date_ = query_date;
        started_at_ = run.started_at;
    });
}

std::vector<StoredAnswer> RunHistory::days_answers(const std::vector<std::int64_t>& numbers,
                                                   const std::string& query_date,
                                                   const std::string& fetch_day,
                                                   bool with_records) {
    std::vector<StoredAnswer> found;
    const auto today = local_day(fetch_day);
    // A date that does not parse is treated like an empty list: nothing stored, and the store is
    // not queried.
    if (!today || numbers.empty()) {
        return found;
    }
    guarded("citit", [&] {
        found =
            store_->latest_answers(numbers, query_date, today->first, today->second, with_records);
    });
    return found;
}

namespace {

bool offer_taken(const std::vector<StoredAnswer>& found, std::size_t total, ReusePolicy policy,
                 const RunHistory::Decide& decide) {
    if (found.empty()) {
        return false;
    }
    UnixMillis last = 0;
    for (const StoredAnswer& a : found) {
        // The offer shows one time for all the answers, that of the most recent.
        last = std::max(last, a.fetched_at);
    }
    const ReuseOffer offer{found.size(), total, local_text(last, "%H:%M")};
    // Under ReusePolicy::always, decide is not called. Otherwise a missing callback counts as a
    // refusal. Callers filter out ReusePolicy::never beforehand.
    return policy == ReusePolicy::always || (decide && decide(offer));
}

}  // namespace

// Numbers of one query date, each with the key its row is returned under.
struct RunHistory::DateGroup {
    std::string query_date;
    std::vector<std::int64_t> numbers;
    std::vector<std::size_t> keys;
};

// The offer of what `groups` got on `fetch_day`, one question for all of them; when taken,
// their rows by key, the reuse noted in the run's entry.
std::vector<std::pair<std::size_t, ResultRow>> RunHistory::reuse_groups(
    const std::vector<DateGroup>& groups, const std::string& fetch_day, std::size_t total,
    ReusePolicy policy, const Decide& decide, const RowOf& row_of) {
    std::vector<std::pair<std::size_t, ResultRow>> rows;
    std::vector<StoredAnswer> found;
    std::vector<std::vector<std::int64_t>> reusable(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // This first pass leaves the records unloaded, since the offer needs only counts and
        // times. They are read in the second pass, after acceptance and just for the numbers found
        // here.
        for (StoredAnswer& a :
             days_answers(groups[g].numbers, groups[g].query_date, fetch_day, false)) {
            reusable[g].push_back(a.number);
            found.push_back(std::move(a));
        }
    }
    if (!offer_taken(found, total, policy, decide)) {
        return rows;
    }
    std::vector<std::int64_t> used;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::unordered_map<std::int64_t, std::size_t> key_of;
        for (std::size_t k = 0; k < groups[g].numbers.size(); ++k) {
            // emplace does not overwrite, so a repeated number keeps its first key: numbers 7, 9,
            // 7 with keys 0, 1, 2 map 7 to 0.
            key_of.emplace(groups[g].numbers[k], groups[g].keys[k]);
        }
        for (const StoredAnswer& a :
             days_answers(reusable[g], groups[g].query_date, fetch_day, true)) {
            try {
                // row_of may throw, and then neither list gains an entry; used therefore names
                // exactly the answers whose rows are returned.
                rows.emplace_back(key_of.at(a.number), row_of(a));
                used.push_back(a.id);
            } catch (const std::exception&) {
                // A record that no longer reads as JSON: ask that number again.
            }
        }
    }
    // Counts the rows rebuilt, which can be fewer than the offer promised when a record could not
    // be read.
    reused_ = rows.size();
    if (run_id_) {
        // If this write fails the store is dropped, but the rows already read are still returned.
        guarded("scris", [&] { store_->note_reused(*run_id_, used); });
    }
    return rows;
}

std::vector<std::pair<std::int64_t, ResultRow>> RunHistory::reuse_todays(
    const std::vector<std::int64_t>& numbers, const std::string& query_date, ReusePolicy policy,
    const Decide& decide, const RowOf& row_of) {
    std::vector<std::pair<std::int64_t, ResultRow>> rows;
    if (policy == ReusePolicy::never) {
        return rows;
    }
    std::vector<DateGroup> group{{query_date, numbers, {}}};
    group[0].keys.resize(numbers.size());
    // Keys are positions in numbers, so numbers[key] below recovers the number: for 15, 20 the key
    // 1 gives 20.
    std::iota(group[0].keys.begin(), group[0].keys.end(), std::size_t{0});
    // query_date also serves as the fetch day, so only answers fetched on that very date are
    // offered.
    for (auto& [key, row] :
         reuse_groups(group, query_date, numbers.size(), policy, decide, row_of)) {
        rows.emplace_back(numbers[key], std::move(row));
    }
    return rows;
}

std::vector<std::pair<std::size_t, ResultRow>> RunHistory::reuse_todays_pairs(
    const std::vector<DatedNumber>& pairs, ReusePolicy policy, const Decide& decide,
    const RowOf& row_of) {
    if (policy == ReusePolicy::never || pairs.empty()) {
        return {};
    }
    // The pairs' numbers grouped by date, each with the pair's index.
    std::map<std::string, DateGroup> by_date;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The key is an owned copy of the viewed date. Pairs (7, May 5), (9, May 6), (7, May 6)
        // make two groups, the second with numbers 9, 7 and keys 1, 2, so the same number can be
        // reused separately for each date.
        DateGroup& group = by_date[std::string(pairs[i].date)];
        group.numbers.push_back(pairs[i].number);
        group.keys.push_back(i);
    }
    std::vector<DateGroup> groups;
    groups.reserve(by_date.size());
    for (auto& [date, group] : by_date) {
        group.query_date = date;
        groups.push_back(std::move(group));
    }
    // Answers fetched today by the system's calendar, as the ledger's dates are checked.
    const std::string today = local_text(wall_clock_ms(StoreOptions{}), "%Y-%m-%d");
    return reuse_groups(groups, today, pairs.size(), policy, decide, row_of);
}

void RunHistory::record_items(const std::vector<DatedNumber>& items,
                              const std::vector<ResultRow>& rows,
                              const std::vector<std::string>& records) {
    struct Group {
        std::vector<std::int64_t> cuis;
        std::vector<ResultRow> rows;
        std::vector<std::string> records;
    };
    std::map<std::string, Group> groups;
    // Stops at the shorter of items and rows; records must have an entry for every index visited.
    for (std::size_t i = 0; i < items.size() && i < rows.size(); ++i) {
        Group& group = groups[std::string(items[i].date)];
        group.cuis.push_back(items[i].number);
        group.rows.push_back(rows[i]);
        group.records.push_back(records[i]);
    }
    for (const auto& [date, group] : groups) {
        // Each date is a separate guarded write. If one fails, the dates already written stay and
        // the remaining calls do nothing.
        record(group.cuis, group.rows, group.records, date);
    }
}

void RunHistory::record(const std::vector<std::int64_t>& cuis, const std::vector<ResultRow>& rows,
                        const std::vector<std::string>& records, const std::string& query_date) {
    guarded("scris", [&] {
        std::vector<NewAnswer> answers;
        std::unordered_set<std::int64_t> seen;
        for (std::size_t i = 0; i < cuis.size() && i < rows.size(); ++i) {
            const CellValue status = rows[i].get(COL_STATUS);
            const bool found = status == CellValue(std::string(status::OK));
            const bool not_found = status == CellValue(std::string(status::NOT_FOUND));
            // The status is tested before the insert, so a failed row does not mark its number as
            // seen. An error followed by OK for the same number stores the OK; two OK rows store
            // the first.
            if ((found || not_found) && seen.insert(cuis[i]).second) {
                // A NOT_FOUND answer is stored with an empty record. For a found one the text is
                // viewed in place, so records has to stay unchanged until record_answers returns.
                answers.push_back({cuis[i], found, found ? records[i] : std::string_view()});
            }
        }
        store_->record_answers(run_id_, query_date, now(), answers);
    });
}

void RunHistory::finish_run(const ResultTable& result) {
    if (!run_id_) {
        return;
    }
    guarded("scris", [&] {
        std::map<std::string, std::int64_t> counts;
        for (std::size_t r = 0; r < result.row_count(); ++r) {
            // Rows are tallied by the word before the colon, so two final errors with different
            // details add up to 2 under one key.
            ++counts[status_word(result.cell(r, COL_STATUS))];
        }
        store_->finish_run(*run_id_, now(), counts);
    });
}

void RunHistory::fill(RunReport& report) const {
    // Reads only members that outlive the store, so the report can be filled after give_up too;
    // run_id_ then still names the run that was begun.
    report.reused = reused_;
    report.run_id = run_id_;
    report.note = note_;
}

}  // namespace anaf
