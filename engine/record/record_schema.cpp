// SPDX-License-Identifier: MIT
#include "record/record_schema.h"

namespace anaf {

// Builds the two tables that go with COMPANY_FIELDS: the interned column names and the marks of
// the fields whose texts are kept once. Each is a local static, built on the first call, even when
// several threads call at once, and the returned reference stays valid while the program runs.
// flatten_record reads both with the same index as COMPANY_FIELDS, so entry i must describe field
// i in each.
const std::vector<ColumnName>& company_columns() {
    static const std::vector<ColumnName> columns = [] {
        std::vector<ColumnName> c;
        for (const auto& f : COMPANY_FIELDS) {
            // Appending in the loop's order is what ties the positions together: CIF lands at 0
            // and DATA_CAUTARE at 1.
            c.emplace_back(f.key);
        }
        return c;
    }();
    return columns;
}

// Marks fields by column name, so moving a field within COMPANY_FIELDS needs no change here. The
// mark matters only for values that are text: append_cell ignores it for numbers and booleans.
const std::array<bool, COMPANY_FIELD_COUNT>& repeating_fields() {
    static const auto table = [] {
        // Dates repeat too: some 13,000 days since the register began, the query date in
        // every record of a run. Postal codes and streets are too many to keep once.
        const std::array repeating = {columns::DATA_CAUTARE,
                                      columns::STARE_INREGISTRARE,
                                      columns::DATA_INREGISTRARE,
                                      columns::COD_CAEN,
                                      columns::ORGAN_FISCAL_COMPETENT,
                                      columns::FORMA_DE_PROPRIETATE,
                                      columns::FORMA_ORGANIZARE,
                                      columns::FORMA_JURIDICA,
                                      columns::TVA_DATA_INCEPUT_SCPTVA,
                                      columns::TVA_DATA_SFARSIT_SCPTVA,
                                      columns::TVA_DATA_ANUL_IMP_SCPTVA,
                                      columns::TVA_MESAJ_SCPTVA,
                                      columns::TVA_INCASARE_DATAINCEPUT,
                                      columns::TVA_INCASARE_DATASFARSIT,
                                      columns::TVA_INCASARE_DATAACTUALIZARE,
                                      columns::TVA_INCASARE_DATAPUBLICARE,
                                      columns::TVA_INCASARE_TIPACT,
                                      columns::INACTIV_DATAINACTIVARE,
                                      columns::INACTIV_DATAREACTIVARE,
                                      columns::INACTIV_DATAPUBLICARE,
                                      columns::INACTIV_DATARADIERE,
                                      columns::SPLITTVA_DATAINCEPUT,
                                      columns::SPLITTVA_DATAANULARE,
                                      columns::SEDIU_LOCALITATE,
                                      columns::SEDIU_CODLOCALITATE,
                                      columns::SEDIU_JUDET,
                                      columns::SEDIU_CODJUDET,
                                      columns::SEDIU_CODJUDETAUTO,
                                      columns::SEDIU_TARA,
                                      columns::DOMFISC_LOCALITATE,
                                      columns::DOMFISC_CODLOCALITATE,
                                      columns::DOMFISC_JUDET,
                                      columns::DOMFISC_CODJUDET,
                                      columns::DOMFISC_CODJUDETAUTO,
                                      columns::DOMFISC_TARA};
        // Starts all false, so a field not named above keeps its text in each row.
        std::array<bool, COMPANY_FIELD_COUNT> t{};
        for (std::size_t i = 0; i < COMPANY_FIELD_COUNT; ++i) {
            for (const auto name : repeating) {
                // The or keeps a match once found, whatever names follow. DATA_CAUTARE sets t[1],
                // while t[0], for CIF, stays false. A listed name that matches no field has no
                // effect and raises no error. The full comparison of 57 fields with 35 names runs
                // only once.
                t[i] = t[i] || COMPANY_FIELDS[i].key == name;
            }
        }
        return t;
    }();
    return table;
}

}  // namespace anaf
