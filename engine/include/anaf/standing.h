// SPDX-License-Identifier: MIT
// A company's standing in five yes-or-no facts (VAT payer, VAT on receipt, inactive, split
// VAT, RO e-Factura), worded "DA"/"NU" the same way by every front end that shows a single
// check: the command line's table, the console menu and the window.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>
#include <anaf/columns.h>
#include <anaf/result_table.h>

namespace anaf {

struct StandingFact {
    std::string_view column;  // the result column holding the flag
    std::string_view label;   // what a reader is shown for it
};

inline constexpr std::array<StandingFact, 5> STANDING_FACTS = {{
    {columns::PLATITOR_TVA_SCPTVA, "Plătitor TVA"},
    {columns::TVA_INCASARE_STATUS, "TVA la încasare"},
    {columns::INACTIV_STATUS, "Inactiv"},
    {columns::SPLITTVA_STATUS, "Split TVA"},
    {columns::RO_E_FACTURA, "e-Factura"},
}};

// "DA" for true, "NU" for false, "" for anything else (no answer, no such cell).
std::string yes_no(const CellValue& flag);

struct StandingLine {
    std::string_view label;
    std::string value;  // "DA", "NU" or ""
};

// The five facts of row `row` of a result table, in STANDING_FACTS order (each "" when the
// table lacks the column or the row does not exist).
std::vector<StandingLine> standing_of(const ResultTable& table, std::size_t row);

// "Plătitor TVA: DA, TVA la încasare: NU, Inactiv: NU, Split TVA: NU, e-Factura: DA" for row
// `row`, facts not known left out; empty when none is known.
std::string standing_text(const ResultTable& table, std::size_t row);

// Whether row `row` names a company to look at twice: known to be inactive, or known not to
// pay VAT. An unknown fact warns of nothing.
bool standing_warns(const ResultTable& table, std::size_t row);

// The `leading` columns of `table`, then the five facts under their labels as "DA"/"NU"
// texts: the view for reading a result table on a screen.
ResultTable with_standing(const ResultTable& table, const std::vector<ColumnName>& leading);

}  // namespace anaf
