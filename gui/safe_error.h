// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <exception>

namespace anaf {

inline const QString DEFAULT_ERROR_FALLBACK = QStringLiteral("A apărut o eroare neașteptată.");

// The text of the error box for `failure`: the user sees a short Romanian message and never
// a failure's details, except the message of an InputError, which is written for them.
// An absent failure, or one of no known kind, gets `fallback`.
QString safe_error_text(std::exception_ptr failure, const QString& fallback);

}  // namespace anaf
