// SPDX-License-Identifier: MIT
// The words of a result row's Status cell. Nothing here throws but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

namespace anaf::status {

inline constexpr std::string_view OK = "OK";                    // ANAF found the company
inline constexpr std::string_view NOT_FOUND = "NOT_FOUND";      // ANAF does not know the code
inline constexpr std::string_view CIF_INVALID = "CIF_INVALID";  // the code holds no number
// A ledger row whose invoice date cannot be read, lies before 1990 or after today: not asked.
inline constexpr std::string_view DATA_INVALIDA = "DATA_INVALIDA";
// No pass of the batch answered the number, and the last pass did not fail.
inline constexpr std::string_view FARA_RASPUNS_DUPA_RETRY = "FARA_RASPUNS_DUPA_RETRY";
// Guard values: a number asked that the batch left with no row, and a valid number of the
// input with no stored service row. Neither happens while the client keeps its promise.
inline constexpr std::string_view NECUNOSCUT = "NECUNOSCUT";
inline constexpr std::string_view FARA_RASPUNS = "FARA_RASPUNS";
// The start of the status of every number of a batch whose last pass failed:
// "EROARE_FINALA: <kind>: <message>".
inline constexpr std::string_view EROARE_FINALA = "EROARE_FINALA";

// "EROARE_FINALA: <kind>: <message>".
inline std::string final_error(std::string_view kind, std::string_view message) {
    std::string text(EROARE_FINALA);
    text.append(": ").append(kind).append(": ").append(message);
    return text;
}

}  // namespace anaf::status
