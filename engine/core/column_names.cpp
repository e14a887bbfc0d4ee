// SPDX-License-Identifier: MIT
#include "core/column_names.h"

#include <anaf/columns.h>

namespace anaf {

// Builds the engine's shared column names from the public name constants, so row lookups needn't
// intern them again.
const ColumnName COL_ORIGINAL(columns::CIF_ORIGINAL);
const ColumnName COL_CLEAN(columns::CIF_CURAT);
const ColumnName COL_STATUS(columns::STATUS);
const ColumnName COL_CIF(columns::CIF);
const ColumnName COL_DATE(columns::DATA_CAUTARE);

}  // namespace anaf
