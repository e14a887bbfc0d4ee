// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "service/http/clock.h"
#include "service/http/lock_file.h"
#include "service/http/pacer.h"

namespace anaf {

inline constexpr const char* PACE_FILE_NAME = "ritm.lock";

// Said once by a run whose requests wait for another run's.
inline constexpr const char* WAITING_FOR_ANOTHER_RUN =
    "Altă verificare întreabă ANAF în același timp: cererile pleacă pe rând, la cel puțin o "
    "secundă una de alta.";

// Said once when the pace file cannot be used, with why.
std::string own_pace_note(std::string_view cause);

// The last send as the pace file keeps it, and back; a text that is not such a line (an
// empty file, a torn write) gives none.
std::string pace_line(double last_send);
std::optional<double> read_pace_line(std::string_view text);

// The pace of every run of one user on this machine: the window, the menu and the command
// line, at once; ANAF counts requests per address, not per program. The moment of the last
// request sent is kept in a file (PACE_FILE_NAME in the data folder); each send locks it,
// reads the moment, waits, writes its own and lets go, so that the wait and the stamp are one
// step for every process. Other accounts keep files of their own and are not paced together.
//
// An attempt's start is spaced from this run's own requests only, without the lock: while one
// run waits there, another can take its turn to send, so runs at once take turns.
//
// The stamps are on the pacer's clock, which must be one that all processes share: the real
// one (steady_clock: CLOCK_MONOTONIC, QueryPerformanceCounter) is. No wait is longer than the
// spacing, so a stamp of a clock started again (after a restart) costs one spacing at most.
//
// When the file cannot be opened, locked or written, the pacer keeps the pace of its own
// requests only, and says so once through `tell`.
class UserPacer final : public Pacer {
  public:
    using Tell = std::function<void(const std::string& sentence)>;

    UserPacer(const std::filesystem::path& file, double spacing, Clock clock, Tell tell);
    // A pacer without a file from the start, for `cause` (said at once).
    static std::unique_ptr<UserPacer> on_its_own(std::string_view cause, double spacing,
                                                 Clock clock, Tell tell);

    void wait_to_start() override;
    double wait_to_send() override;
    std::optional<double> last_start() const override;

  private:
    UserPacer(double spacing, Clock clock, Tell tell);
    // Waits from the later of this run's last send and `shared`, and records the send.
    double send_after(const std::optional<double>& shared, bool waited_for_lock);
    double wait_from(const std::optional<double>& since, double spacing) const;
    void give_up(std::string_view cause);
    void tell(const std::string& sentence) const;

    const double spacing_;
    const Clock clock_;
    const Tell tell_;
    mutable std::mutex mutex_;          // held for the whole call: threads of one process queue too
    std::unique_ptr<LockFile> file_;    // none once it failed
    std::optional<double> last_start_;  // this run's last start or send
    std::optional<double> last_send_;   // this run's
    bool said_waiting_ = false;
};

}  // namespace anaf
