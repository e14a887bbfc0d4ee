// SPDX-License-Identifier: MIT
// The facts of a company record whose change a re-check reports, and the comparison of two
// answers over them.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>
#include <anaf/columns.h>

namespace anaf {

enum class FactKind {
    Text,  // compared and shown as trimmed text
    Flag,  // true/false, shown as "DA"/"NU" (a workbook's "True"/"False" reads the same)
};

struct WatchedFact {
    std::string_view section;  // section of the v9 record ("perioade_TVA": the period in force)
    std::string_view member;   // member of that section
    std::string_view column;   // the same fact in a result workbook; empty: no column holds it
    std::string_view label;    // "Ce s-a schimbat" in the report
    FactKind kind;
    // Lower comes first among one code's changes: what decides whether the VAT on a supplier's
    // invoices can be deducted (found at ANAF 0, inactive 1, VAT registration 2, struck off 3)
    // before the rest.
    int priority;
};

inline constexpr std::string_view FOUND_LABEL = "Găsit la ANAF";
inline constexpr int FOUND_PRIORITY = 0;

inline constexpr std::array<WatchedFact, 16> WATCHED_FACTS{{
    {"date_generale", "stare_inregistrare", columns::STARE_INREGISTRARE, "Stare înregistrare",
     FactKind::Text, 3},
    {"date_generale", "denumire", columns::DENUMIRE, "Denumire", FactKind::Text, 4},
    {"date_generale", "adresa", columns::ADRESA_TEXT, "Adresa sediului", FactKind::Text, 4},
    {"date_generale", "cod_CAEN", columns::COD_CAEN, "Cod CAEN", FactKind::Text, 4},
    {"date_generale", "statusRO_e_Factura", columns::RO_E_FACTURA, "Registrul RO e-Factura",
     FactKind::Flag, 4},
    {"date_generale", "data_inreg_Reg_RO_e_Factura", "", "RO e-Factura: data înscrierii",
     FactKind::Text, 4},
    {"inregistrare_scop_Tva", "scpTVA", columns::PLATITOR_TVA_SCPTVA, "Plătitor de TVA",
     FactKind::Flag, 2},
    {"perioade_TVA", "data_inceput_ScpTVA", columns::TVA_DATA_INCEPUT_SCPTVA,
     "TVA: data înregistrării", FactKind::Text, 2},
    {"perioade_TVA", "data_sfarsit_ScpTVA", columns::TVA_DATA_SFARSIT_SCPTVA, "TVA: data încetării",
     FactKind::Text, 2},
    {"inregistrare_RTVAI", "statusTvaIncasare", columns::TVA_INCASARE_STATUS, "TVA la încasare",
     FactKind::Flag, 4},
    {"inregistrare_RTVAI", "dataInceputTvaInc", columns::TVA_INCASARE_DATAINCEPUT,
     "TVA la încasare: data începerii", FactKind::Text, 4},
    {"inregistrare_RTVAI", "dataSfarsitTvaInc", columns::TVA_INCASARE_DATASFARSIT,
     "TVA la încasare: data încetării", FactKind::Text, 4},
    {"stare_inactiv", "statusInactivi", columns::INACTIV_STATUS, "Inactiv", FactKind::Flag, 1},
    {"stare_inactiv", "dataInactivare", columns::INACTIV_DATAINACTIVARE, "Data inactivării",
     FactKind::Text, 1},
    {"stare_inactiv", "dataReactivare", columns::INACTIV_DATAREACTIVARE, "Data reactivării",
     FactKind::Text, 1},
    {"inregistrare_SplitTVA", "statusSplitTVA", columns::SPLITTVA_STATUS, "Split TVA",
     FactKind::Flag, 4},
}};
inline constexpr std::size_t WATCHED_FACT_COUNT = WATCHED_FACTS.size();

// What one answer of the service says about the watched facts. A code the service did not
// find has no facts.
struct AnswerFacts {
    bool found = false;
    std::array<std::string, WATCHED_FACT_COUNT> facts;  // as compared: "" when absent
};

// Which facts two answers can be compared on (a workbook of an older version may lack a
// column); all of them by default.
using FactMask = std::array<bool, WATCHED_FACT_COUNT>;
inline constexpr FactMask ALL_FACTS = [] {
    FactMask m{};
    m.fill(true);
    return m;
}();

struct FactChange {
    std::string_view label;
    std::string before, after;
};

// The changes from `earlier` to `later`, most important first (the table's order among
// equals). When either answer is "not found" only that is reported: a code ANAF does not
// know has no facts to set beside the other answer's.
std::vector<FactChange> compare_answers(const AnswerFacts& earlier, const AnswerFacts& later,
                                        const FactMask& compared = ALL_FACTS);

// A fact's value as compared and shown: trimmed text, whole numbers without ".0", flags as
// "DA"/"NU"; empty and absent alike "".
std::string fact_text(const CellValue& value, FactKind kind);

// The answer a found record gives, from the record's JSON text as the service sent it;
// nothing when the text is not a JSON object. Not thread-safe: one reader per thread.
class RecordFacts {
  public:
    RecordFacts();
    ~RecordFacts();
    RecordFacts(const RecordFacts&) = delete;
    RecordFacts& operator=(const RecordFacts&) = delete;

    std::optional<AnswerFacts> read(std::string_view record_json);

  private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace anaf
