// SPDX-License-Identifier: MIT
#include "changes/list_changes.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace anaf {

namespace {

// Compares two lists of answers code by code and fills a ChangeList. compare_lists indexes the
// earlier list, walks the later one in its order and sends each code to add_listing when it is new
// or to add_changes when both lists hold it; the codes left only in the earlier list follow.
// add_changes hands a pair that lacks an answer to add_unanswered, so such codes stay out of the
// changes and the compared count.
constexpr std::string_view LISTED_LABEL = "În listă";

// Found at compile time; without a name column this yields the table's size, which the
// static_assert below rejects.
constexpr std::size_t NAME_FACT = [] {
    for (std::size_t i = 0; i < WATCHED_FACTS.size(); ++i) {
        if (WATCHED_FACTS[i].column == columns::DENUMIRE) {
            return i;
        }
    }
    return WATCHED_FACTS.size();
}();
static_assert(NAME_FACT < WATCHED_FACT_COUNT);

// Empty when there is no answer or the code was not found; add_changes and add_unanswered then try
// the earlier answer.
std::string name_of(const ListedAnswer& entry) {
    return entry.answer && entry.answer->found ? entry.answer->facts[NAME_FACT] : std::string();
}

void add_listing(ChangeList& list, const ListedAnswer& entry, bool added) {
    Change c;
    c.cif = entry.cif;
    c.name = name_of(entry);
    c.what = LISTED_LABEL;
    c.before = added ? "NU" : "DA";
    c.after = added ? "DA" : "NU";
    (added ? c.checked_now : c.checked_before) = entry.date;
    list.changes.push_back(std::move(c));
}

}  // namespace

void add_unanswered(ChangeList& list, const ListedAnswer& earlier, const ListedAnswer& later,
                    const char* label) {
    Change c;
    c.cif = later.cif;
    c.name = name_of(later);
    if (c.name.empty()) {
        c.name = name_of(earlier);
    }
    c.what = label;
    c.checked_before = earlier.date;
    c.checked_now = later.date;
    list.unanswered.push_back(std::move(c));
}

void add_changes(ChangeList& list, const ListedAnswer& earlier, const ListedAnswer& later,
                 const FactMask& compared) {
    if (!earlier.answer || !later.answer) {
        // Only the later side is tested, so a code with no answer on either side is labelled
        // NO_ANSWER_NOW.
        add_unanswered(list, earlier, later, later.answer ? NO_ANSWER_BEFORE : NO_ANSWER_NOW);
        return;
    }
    ++list.codes_compared;
    std::string name = name_of(later);
    if (name.empty()) {
        name = name_of(earlier);
    }
    for (FactChange& f : compare_answers(*earlier.answer, *later.answer, compared)) {
        list.changes.push_back({later.cif, name, std::string(f.label), std::move(f.before),
                                std::move(f.after), earlier.date, later.date});
    }
}

ChangeList compare_lists(const std::vector<ListedAnswer>& earlier,
                         const std::vector<ListedAnswer>& later, const FactMask& compared) {
    std::unordered_map<std::int64_t, const ListedAnswer*> before;
    before.reserve(earlier.size());
    for (const ListedAnswer& e : earlier) {
        // emplace leaves an existing entry alone, so the first of two equal codes is the one
        // compared.
        before.emplace(e.cif, &e);
    }
    ChangeList list;
    std::unordered_set<std::int64_t> seen;
    seen.reserve(later.size());
    for (const ListedAnswer& now : later) {
        if (!seen.insert(now.cif).second) {
            continue;
        }
        const auto it = before.find(now.cif);
        if (it == before.end()) {
            add_listing(list, now, true);
        } else {
            add_changes(list, *it->second, now, compared);
        }
    }
    std::unordered_set<std::int64_t> dropped;
    for (const ListedAnswer& e : earlier) {
        // seen holds the codes of the later list by now; dropped keeps a repeated earlier code
        // from being listed twice.
        if (!seen.contains(e.cif) && dropped.insert(e.cif).second) {
            add_listing(list, e, false);
        }
    }
    return list;
}

}  // namespace anaf
