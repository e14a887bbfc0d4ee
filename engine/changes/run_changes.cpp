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

ListedAnswer listed(const StoredAnswer& stored, std::optional<AnswerFacts> facts) {
    return {stored.number, std::move(facts), stored.query_date};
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
    // stored record, so facts are read only for the pairs that differ.
    std::vector<StoredAnswer> used = store.run_answers(run_id, false);
    const std::vector<StoredAnswer*> now = answers_now(used, numbers, report_date);
    std::vector<std::optional<StoredAnswer>> before = store.baselines(numbers, now, run_started);

    struct Pair {
        StoredAnswer* then;
        StoredAnswer* now;  // null: no answer now
    };
    std::vector<Pair> pairs;  // in list order; none for a number without an earlier answer
    std::vector<const StoredAnswer*> to_read;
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
        to_read.push_back(p.then);
        if (answer) {
            to_read.push_back(answer);
        }
        pairs.push_back(p);
    }
    // The facts kept beside each record, in the order asked: each pair's earlier answer, then
    // its answer now when it has one.
    std::vector<std::optional<AnswerFacts>> facts = store.answer_facts(to_read);
    std::size_t next = 0;
    for (const Pair& p : pairs) {
        const ListedAnswer then = listed(*p.then, std::move(facts[next++]));
        if (!p.now) {
            ListedAnswer later;
            later.cif = p.then->number;
            add_unanswered(out.list, then, later, NO_ANSWER_NOW);
            continue;
        }
        add_changes(out.list, then, listed(*p.now, std::move(facts[next++])));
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
