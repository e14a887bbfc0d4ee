// SPDX-License-Identifier: MIT
#include "changes/run_changes.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "changes/list_changes.h"
#include "changes/watched_facts.h"
#include "store/answer_store.h"

namespace anaf {

namespace {

// A stored answer as the comparison sees it; a found answer whose record is gone or does not
// read as a JSON object is no answer.
ListedAnswer listed(const StoredAnswer& stored, RecordFacts& reader) {
    ListedAnswer out;
    out.cif = stored.number;
    out.date = stored.query_date;
    if (!stored.found) {
        out.answer = AnswerFacts{};
    } else {
        out.answer = reader.read(stored.record);
    }
    return out;
}

// Records are kept once with the echoed query date cut out: the same record id means the
// same record but for that date, which is no watched fact.
bool same_record(const StoredAnswer& a, const StoredAnswer& b) {
    return a.found == b.found && (!a.found || (a.record_id && a.record_id == b.record_id));
}

// The answers the run used for `numbers`, for the report's date, in their order; null
// where it has none.
std::vector<StoredAnswer*> answers_now(std::vector<StoredAnswer>& used,
                                       const std::vector<std::int64_t>& numbers,
                                       const std::string& report_date) {
    std::unordered_map<std::int64_t, StoredAnswer*> by_number;
    by_number.reserve(used.size());
    for (StoredAnswer& a : used) {
        if (a.query_date == report_date) {
            by_number[a.number] = &a;
        }
    }
    std::vector<StoredAnswer*> now;
    now.reserve(numbers.size());
    for (const std::int64_t number : numbers) {
        const auto it = by_number.find(number);
        now.push_back(it == by_number.end() ? nullptr : it->second);
    }
    return now;
}

}  // namespace

RunChanges run_changes(AnswerStore& store, std::int64_t run_id,
                       const std::vector<std::int64_t>& numbers, const std::string& report_date,
                       std::int64_t run_started) {
    // Most companies do not change from one month to the next: their two answers share one
    // stored record, so records are read only for the pairs that differ.
    std::vector<StoredAnswer> used = store.run_answers(run_id, false);
    const std::vector<StoredAnswer*> now = answers_now(used, numbers, report_date);
    std::vector<std::optional<StoredAnswer>> before = store.baselines(numbers, now, run_started);

    struct Pair {
        StoredAnswer* then;
        StoredAnswer* now;  // null: no answer now
    };
    std::vector<Pair> pairs;  // in list order; none for a number without an earlier answer
    std::vector<StoredAnswer*> to_load;
    RunChanges out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        StoredAnswer* answer = now[i];
        if (answer) {
            out.next_baselines.emplace_back(numbers[i], answer->id);
        } else if (before[i]) {
            out.next_baselines.emplace_back(numbers[i], before[i]->id);
        }
        if (!before[i]) {
            if (!answer) {
                out.list.unanswered.push_back({numbers[i], {}, NO_ANSWER_NOW, {}, {}, {}, {}});
            }
            continue;
        }
        Pair p{&*before[i], answer};
        if (answer && same_record(*p.then, *p.now)) {
            ++out.list.codes_compared;
            continue;
        }
        to_load.push_back(p.then);
        if (answer) {
            to_load.push_back(answer);
        }
        pairs.push_back(p);
    }
    store.load_records(to_load);

    RecordFacts reader;
    for (const Pair& p : pairs) {
        if (!p.now) {
            ListedAnswer later;
            later.cif = p.then->number;
            add_unanswered(out.list, listed(*p.then, reader), later, NO_ANSWER_NOW);
            continue;
        }
        add_changes(out.list, listed(*p.then, reader), listed(*p.now, reader));
    }
    std::unordered_map<std::int64_t, std::size_t> place;
    place.reserve(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        place.emplace(numbers[i], i);
    }
    std::stable_sort(out.list.unanswered.begin(), out.list.unanswered.end(),
                     [&](const Change& a, const Change& b) { return place[a.cif] < place[b.cif]; });
    return out;
}

}  // namespace anaf
