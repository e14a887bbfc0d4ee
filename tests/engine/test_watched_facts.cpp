// SPDX-License-Identifier: MIT
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "changes/watched_facts.h"
#include "fake_anaf_service.h"
#include "record/record_schema.h"
#include "record/reference_reader.h"

namespace anaf {
namespace {

using nlohmann::json;
using Edit = std::function<void(json&)>;

// Checks how two ANAF answers for one company become a list of changes. A table of cases pairs two
// edits of the same fake record; the edited records are serialised, read by RecordFacts into
// AnswerFacts and compared, and labels, texts and order must match exactly. The same table then
// feeds a second check, that the flat row from flatten_company holds the same facts as the record.
// Other tests cover found against not found, text that is no JSON object, and the text form of
// single values.
const Edit NONE = [](json&) {};

struct Expected {
    std::string label, before, after;
    bool operator==(const Expected&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Expected; without it a failure would not show the texts readably.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << "{" << e.label << ": '" << e.before << "' -> '" << e.after << "'}";
}

// Each call starts from a newly built record, so an edit cannot leak into the next case. The fixed
// code matters: the expected name "EXEMPLU 14399928 S.R.L." is made from it.
json record(const Edit& edit, const std::string& date) {
    json r = test::FakeAnafService::company_record(14399928, date);
    edit(r);
    return r;
}

// Returns a reference into r, so assigning through it edits the record. The array must already
// hold two periods: on a mutable json array, indexing past the end fills it with nulls instead of
// failing.
json& period_in_force(json& r) {
    return r["inregistrare_scop_Tva"]["perioade_TVA"][1];
}

// Both edits apply to a fresh record, not one on top of the other. A value that should persist
// from earlier to later must therefore be set in both.
struct Case {
    const char* name;
    Edit earlier, later;
    std::vector<Expected> changes;
};

// Each earlier answer is from last month, each later one from today: the query date echoed
// in every record (and the fake's other fields) must never show as a change.
const Case CASES[] = {
    {"unchanged apart from the query date and unwatched fields",
     NONE,
     [](json& r) {
         r["date_generale"]["telefon"] = "0740000000";
         r["stare_inactiv"]["dataRadiere"] = "2026-01-01";
         r["adresa_sediu_social"]["snumar_Strada"] = "99";
     },
     {}},
    {"VAT registration lost, its period closed",
     NONE,
     [](json& r) {
         // The period keeps its start date, so just the flag and the end date are expected to
         // differ.
         r["inregistrare_scop_Tva"]["scpTVA"] = false;
         period_in_force(r)["data_sfarsit_ScpTVA"] = "2026-11-30";
     },
     {{"Plătitor de TVA", "DA", "NU"}, {"TVA: data încetării", "", "2026-11-30"}}},
    {"VAT registration gained: a new period in force",
     [](json& r) {
         // The section is replaced whole: with no periods left, the start date reads as empty,
         // which is the "before" text expected below.
         r["inregistrare_scop_Tva"] = {{"scpTVA", false}, {"perioade_TVA", json::array()}};
     },
     [](json& r) {
         r["inregistrare_scop_Tva"]["perioade_TVA"].push_back(
             {{"data_inceput_ScpTVA", "2026-12-01"}, {"data_sfarsit_ScpTVA", ""}});
     },
     {{"Plătitor de TVA", "NU", "DA"}, {"TVA: data înregistrării", "", "2026-12-01"}}},
    {"VAT period in force moved to a later start",
     NONE,
     [](json& r) {
         // The period from 2018-02-01 still has no end date, so two open periods stand side by
         // side; the facts must come from the added one.
         r["inregistrare_scop_Tva"]["perioade_TVA"].push_back(
             {{"data_inceput_ScpTVA", "2025-01-01"}, {"data_sfarsit_ScpTVA", ""}});
     },
     {{"TVA: data înregistrării", "2018-02-01", "2025-01-01"}}},
    {"VAT on receipt started",
     NONE,
     [](json& r) {
         r["inregistrare_RTVAI"]["statusTvaIncasare"] = true;
         r["inregistrare_RTVAI"]["dataInceputTvaInc"] = "2026-12-01";
     },
     {{"TVA la încasare", "NU", "DA"}, {"TVA la încasare: data începerii", "", "2026-12-01"}}},
    {"VAT on receipt stopped",
     [](json& r) {
         r["inregistrare_RTVAI"]["statusTvaIncasare"] = true;
         r["inregistrare_RTVAI"]["dataInceputTvaInc"] = "2020-01-01";
     },
     [](json& r) {
         // The start date is repeated because this record starts afresh; left out, its loss would
         // count as a third change. The flag needs no edit, being off in the fake's record.
         r["inregistrare_RTVAI"]["dataInceputTvaInc"] = "2020-01-01";
         r["inregistrare_RTVAI"]["dataSfarsitTvaInc"] = "2026-11-30";
     },
     {{"TVA la încasare", "DA", "NU"}, {"TVA la încasare: data încetării", "", "2026-11-30"}}},
    {"became inactive",
     NONE,
     [](json& r) {
         r["stare_inactiv"]["statusInactivi"] = true;
         r["stare_inactiv"]["dataInactivare"] = "2026-12-05";
     },
     {{"Inactiv", "NU", "DA"}, {"Data inactivării", "", "2026-12-05"}}},
    {"reactivated",
     [](json& r) {
         r["stare_inactiv"]["statusInactivi"] = true;
         r["stare_inactiv"]["dataInactivare"] = "2024-05-01";
     },
     [](json& r) {
         // Repeated for the same reason: otherwise the inactivation date would be reported as
         // gone.
         r["stare_inactiv"]["dataInactivare"] = "2024-05-01";
         r["stare_inactiv"]["dataReactivare"] = "2026-12-10";
     },
     {{"Inactiv", "DA", "NU"}, {"Data reactivării", "", "2026-12-10"}}},
    {"split VAT started",
     NONE,
     [](json& r) { r["inregistrare_SplitTVA"]["statusSplitTVA"] = true; },
     {{"Split TVA", "NU", "DA"}}},
    {"left the RO e-Factura register, which now gives its date",
     NONE,
     [](json& r) {
         r["date_generale"]["statusRO_e_Factura"] = false;
         r["date_generale"]["data_inreg_Reg_RO_e_Factura"] = "2026-12-01";
     },
     {{"Registrul RO e-Factura", "DA", "NU"}, {"RO e-Factura: data înscrierii", "", "2026-12-01"}}},
    {"struck off, renamed, moved and in a new trade: the struck-off state first",
     NONE,
     [](json& r) {
         // The state is edited last here but expected first: changes come in the order of the
         // watched facts, whatever order the fields were set in.
         r["date_generale"]["denumire"] = "EXEMPLU NOU S.R.L.";
         r["date_generale"]["adresa"] = "CLUJ, Mun. Cluj-Napoca, Str. Horea Nr. 3";
         r["date_generale"]["cod_CAEN"] = "4690";
         r["date_generale"]["stare_inregistrare"] = "RADIERE din data 01.12.2026";
     },
     {{"Stare înregistrare", "INREGISTRAT din data 14.03.2012", "RADIERE din data 01.12.2026"},
      {"Denumire", "EXEMPLU 14399928 S.R.L.", "EXEMPLU NOU S.R.L."},
      {"Adresa sediului", "MUNICIPIUL BUCUREȘTI, Sector 1 Mun. București, Str. Academiei Nr. 85",
       "CLUJ, Mun. Cluj-Napoca, Str. Horea Nr. 3"},
      {"Cod CAEN", "6201", "4690"}}},
    {"what matters for deduction first: inactive, then VAT, then the rest",
     NONE,
     [](json& r) {
         r["date_generale"]["denumire"] = "ALT NUME S.R.L.";
         r["inregistrare_SplitTVA"]["statusSplitTVA"] = true;
         r["inregistrare_scop_Tva"]["scpTVA"] = false;
         r["stare_inactiv"]["statusInactivi"] = true;
     },
     {{"Inactiv", "NU", "DA"},
      {"Plătitor de TVA", "DA", "NU"},
      {"Denumire", "EXEMPLU 14399928 S.R.L.", "ALT NUME S.R.L."},
      {"Split TVA", "NU", "DA"}}},
    {"absent, null, empty and blank are the same; blanks around a value do not count",
     [](json& r) {
         // Pairs an absent member with one of three blanks, a null with an absent member, and a
         // name padded with spaces and a no-break space with the bare name.
         r["inregistrare_RTVAI"].erase("dataInceputTvaInc");
         r["stare_inactiv"]["dataInactivare"] = nullptr;
         r["date_generale"]["denumire"] = "  EXEMPLU 14399928 S.R.L.\u00a0";
     },
     [](json& r) {
         r["inregistrare_RTVAI"]["dataInceputTvaInc"] = "   ";
         r["stare_inactiv"].erase("dataInactivare");
     },
     {}},
    {"a section gone is its facts gone",
     NONE,
     [](json& r) { r.erase("stare_inactiv"); },
     {{"Inactiv", "NU", ""}}},
    {"a code given as a number and as text is the same",
     [](json& r) { r["date_generale"]["cod_CAEN"] = 6201; },
     NONE,
     {}},
};

std::vector<Expected> changes_between(const json& earlier, const json& later) {
    RecordFacts reader;
    const auto before = reader.read(earlier.dump());
    const auto after = reader.read(later.dump());
    // An ASSERT would not compile in a function that returns a value. This records the failure,
    // and the check below returns before an empty optional is dereferenced; a case that expects no
    // changes still fails here.
    EXPECT_TRUE(before && after);
    std::vector<Expected> out;
    if (!before || !after) {
        return out;
    }
    for (const FactChange& c : compare_answers(*before, *after)) {
        out.push_back({std::string(c.label), c.before, c.after});
    }
    return out;
}

TEST(WatchedFacts, RecordPairsGiveExactlyTheirChanges) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Comparing whole vectors makes an extra, missing or reordered change fail, not just a
        // wrong text.
        EXPECT_EQ(changes_between(record(c.earlier, "2026-11-18"), record(c.later, "2026-12-18")),
                  c.changes);
    }
}

TEST(WatchedFacts, FoundAndNotFoundHideTheFacts) {
    RecordFacts reader;
    const AnswerFacts found = *reader.read(record(NONE, "2026-12-18").dump());
    // A default AnswerFacts stands for "not found". Its facts are all empty, yet the comparison
    // must give the single found/not found change instead of one for each fact lost.
    const AnswerFacts not_found;
    const auto gone = compare_answers(found, not_found);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].label, "Găsit la ANAF");
    EXPECT_EQ(gone[0].before, "DA");
    EXPECT_EQ(gone[0].after, "NU");
    const auto back = compare_answers(not_found, found);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].before, "NU");
    EXPECT_TRUE(compare_answers(not_found, not_found).empty());
}

TEST(WatchedFacts, RecordsThatAreNoObjectGiveNoAnswer) {
    RecordFacts reader;
    // Covers broken JSON (nothing at all, an object cut short) as well as valid JSON of another
    // kind (array, null, string).
    for (const char* text : {"", "[]", "null", "{\"date_generale\":", "\"text\""}) {
        EXPECT_FALSE(reader.read(text)) << text;
    }
    // Sections of the wrong kind only leave their facts empty, as in the flattening.
    const auto odd = reader.read(R"({"date_generale":[1],"inregistrare_scop_Tva":{"scpTVA":true,
        "perioade_TVA":"x"},"stare_inactiv":{"statusInactivi":1}})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->facts[0], "");
    AnswerFacts expected;
    expected.found = true;
    // Looks the facts up by member name, so reordering the watched facts does not break the
    // expectation. The number 1 in statusInactivi must count as true and read "DA".
    for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
        if (WATCHED_FACTS[i].member == "scpTVA" || WATCHED_FACTS[i].member == "statusInactivi") {
            expected.facts[i] = "DA";
        }
    }
    EXPECT_EQ(odd->facts, expected.facts);
}

// A workbook holds the flat row, not the record: each fact's column must hold what the
// record reading finds, for every record of the table above.
TEST(WatchedFacts, ColumnsOfTheFlatRowHoldTheSameFacts) {
    RecordFacts reader;
    for (const Case& c : CASES) {
        // Pointers spare copying the std::function objects; both sides of every case are checked.
        for (const Edit* edit : {&c.earlier, &c.later}) {
            SCOPED_TRACE(c.name);
            const json r = record(*edit, "2026-12-18");
            const AnswerFacts answer = *reader.read(r.dump());
            const ResultRow flat = flatten_company(r);
            for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
                const WatchedFact& f = WATCHED_FACTS[i];
                // A fact with an empty column name has no counterpart in the flat row to compare.
                if (f.column.empty()) {
                    continue;
                }
                ASSERT_TRUE(flat.contains(f.column)) << f.column;
                EXPECT_EQ(fact_text(flat.get(f.column), f.kind), answer.facts[i]) << f.column;
            }
        }
    }
}

TEST(WatchedFacts, ValuesAsCompared) {
    struct ValueCase {
        CellValue value;
        FactKind kind;
        const char* text;
    };
    // A whole number loses its decimals, so 6201.0 equals the text "6201". Flags may come as
    // booleans or as the words "True" and "False"; an empty flag stays empty and does not become
    // "NU".
    const ValueCase cases[] = {
        {CellValue(), FactKind::Text, ""},           {CellValue(" a b "), FactKind::Text, "a b"},
        {CellValue(6201.0), FactKind::Text, "6201"}, {CellValue(12.5), FactKind::Text, "12.5"},
        {CellValue(true), FactKind::Flag, "DA"},     {CellValue("False"), FactKind::Flag, "NU"},
        {CellValue("True"), FactKind::Flag, "DA"},   {CellValue(""), FactKind::Flag, ""},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(fact_text(c.value, c.kind), c.text) << text_form(c.value);
    }
}

}  // namespace
}  // namespace anaf
