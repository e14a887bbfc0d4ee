// SPDX-License-Identifier: MIT
// The columns the engine looks up on every row, interned once.
#pragma once

#include <anaf/result_table.h>

namespace anaf {

extern const ColumnName COL_ORIGINAL;  // CIF_Original
extern const ColumnName COL_CLEAN;     // CIF_Curat
extern const ColumnName COL_STATUS;    // Status
extern const ColumnName COL_CIF;       // CIF, the service row's own number
extern const ColumnName COL_DATE;      // Data_Cautare, the query date

}  // namespace anaf
