// SPDX-License-Identifier: MIT
#include "proof_text.h"

#include <cstdio>
#include <ctime>

#include <QByteArray>
#include <QCryptographicHash>

namespace anaf::report {

namespace {

// Both calls fill the caller's struct, unlike std::gmtime with its shared one. Their arguments
// come in opposite order.
std::tm utc_parts(std::time_t seconds) {
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &seconds);
#else
    gmtime_r(&seconds, &tm);
#endif
    return tm;
}

}  // namespace

// Four digits is a minimum: 12 gives 0012.json and 12345 gives 12345.json. The folder, the archive
// and the PDF all take the name from here, so they agree.
std::string reply_file_name(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "raspunsuri/%04d.json", n);
    return name;
}

std::string sha256_hex(std::string_view bytes) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Sha256);
    return hash.toHex().toStdString();
}

std::string utc_iso(std::chrono::system_clock::time_point t) {
    const std::tm tm = utc_parts(std::chrono::system_clock::to_time_t(t));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string utc_iso_ms(std::int64_t unix_ms) {
    // Division in C++ rounds toward zero, so times before 1970 are shifted to round down. For -1
    // the seconds are -1000 / 1000 = -1 and the milliseconds are -1 + 1000 = 999; plain division
    // would give 0 seconds and -1 milliseconds.
    const std::int64_t seconds = unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000;
    const std::tm tm = utc_parts(static_cast<std::time_t>(seconds));
    char text[40];
    const std::size_t end = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    // The milliseconds are written over strftime's closing zero, at the length it returned.
    std::snprintf(text + end, sizeof text - end, ".%03dZ",
                  static_cast<int>(unix_ms - seconds * 1000));
    return text;
}

}  // namespace anaf::report
