// SPDX-License-Identifier: MIT
// Box texts shared by the window's source files.
#pragma once

#include <QString>

namespace anaf::texts {

inline const QString ERROR_TITLE = QStringLiteral("Eroare");
inline const QString APP_CATCH_ALL = QStringLiteral("A apărut o eroare neașteptată în aplicație.");
inline const QString WORKER_CATCH_ALL =
    QStringLiteral("A apărut o eroare neașteptată în timpul procesării.");
inline const QString CLOSE_DURING_RUN = QStringLiteral(
    "O verificare este în curs. Închideți programul? Răspunsurile primite până acum rămân în "
    "istoric.");

}  // namespace anaf::texts
