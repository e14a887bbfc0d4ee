// SPDX-License-Identifier: MIT
#include "changes/run_changes.h"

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

}  // namespace

ChangeList run_changes(AnswerStore& store, std::int64_t run_id,
                       const std::vector<std::int64_t>& numbers) {
    // Most companies do not change from one month to the next: their two answers share one
    // stored record, so records are read only for the pairs that differ.
    std::vector<StoredAnswer> used = store.run_answers(run_id, false);
    std::vector<std::optional<StoredAnswer>> before = store.previous_answers(used, false);
    std::unordered_map<std::int64_t, std::size_t> at;
    at.reserve(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
        at.emplace(used[i].number, i);
    }

    struct Pair {
        StoredAnswer* then;
        StoredAnswer* now;
    };
    std::vector<Pair> pairs;  // in list order; none for a number without an earlier answer
    std::vector<StoredAnswer*> to_load;
    ChangeList list;
    for (const std::int64_t number : numbers) {
        const auto it = at.find(number);
        if (it == at.end() || !before[it->second]) {
            continue;
        }
        Pair p{&*before[it->second], &used[it->second]};
        if (same_record(*p.then, *p.now)) {
            ++list.codes_compared;
            continue;
        }
        to_load.push_back(p.then);
        to_load.push_back(p.now);
        pairs.push_back(p);
    }
    store.load_records(to_load);

    RecordFacts reader;
    for (const Pair& p : pairs) {
        add_changes(list, listed(*p.then, reader), listed(*p.now, reader));
    }
    return list;
}

}  // namespace anaf
