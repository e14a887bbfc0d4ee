// SPDX-License-Identifier: MIT
#include "changes/run_changes.h"

#include <optional>
#include <unordered_map>

#include "changes/list_changes.h"
#include "changes/watched_facts.h"
#include "store/answer_store.h"

namespace anaf {

namespace {

// A stored answer as the comparison sees it, its record loaded now; a record that is gone
// or does not read as a JSON object is no answer.
ListedAnswer listed(AnswerStore& store, const StoredAnswer& stored, RecordFacts& reader) {
    ListedAnswer out;
    out.cif = stored.number;
    out.date = stored.query_date;
    if (!stored.found) {
        out.answer = Answer{};
    } else if (const auto with_record = store.answer(stored.id)) {
        out.answer = reader.read(with_record->record);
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
    const std::vector<StoredAnswer> used = store.run_answers(run_id, false);
    const std::vector<std::optional<StoredAnswer>> before = store.previous_answers(used, false);
    std::unordered_map<std::int64_t, std::size_t> at;
    at.reserve(used.size());
    for (std::size_t i = 0; i < used.size(); ++i)
        at.emplace(used[i].number, i);

    RecordFacts reader;
    ChangeList list;
    for (const std::int64_t number : numbers) {
        const auto it = at.find(number);
        if (it == at.end() || !before[it->second])
            continue;
        const StoredAnswer& now = used[it->second];
        const StoredAnswer& then = *before[it->second];
        if (same_record(then, now)) {
            ++list.codes_compared;
            continue;
        }
        add_changes(list, listed(store, then, reader), listed(store, now, reader));
    }
    return list;
}

}  // namespace anaf
