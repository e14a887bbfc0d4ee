// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <optional>

#include "service/http/clock.h"

namespace anaf {

// The spacing of the requests to one service. A client borrows a pacer; clients that share
// one space their requests together, whether they run on several threads of one process or,
// through an implementation that keeps its stamps in a locked file, in several processes.
//
// The service counts a request when it arrives. An attempt is let start by wait_to_start()
// before its connection is made; the request itself goes out only after wait_to_send(), once
// the connection (and its TLS handshake) is up. Each call waits as long as the pace needs and
// then records its moment, as one step: an implementation shared between processes holds its
// lock for the whole call, so that no other sender slips in between the wait and the stamp.
class Pacer {
  public:
    virtual ~Pacer() = default;

    // Waits until `spacing` has passed since the last start or send, and records this start.
    virtual void wait_to_start() = 0;
    // Waits until `spacing` has passed since the last send, and records this send (also as
    // the last start). Returns the moment of the send on the pacer's clock.
    virtual double wait_to_send() = 0;
    // The last start or send recorded, on the pacer's clock; none before the first.
    virtual std::optional<double> last_start() const = 0;
};

// A pace kept in memory: for the clients of one process, on one or several threads.
class InProcessPacer final : public Pacer {
  public:
    // On the real clock the service stamps a request a little after it went out, and not
    // always equally late; a few milliseconds more between sends keep its log's gaps at
    // `spacing` or more. (On an injected clock the times are exact.)
    static constexpr double REAL_CLOCK_MARGIN = 0.005;

    InProcessPacer(double spacing, Clock clock);

    void wait_to_start() override;
    double wait_to_send() override;
    std::optional<double> last_start() const override;

  private:
    // Sleeps until `spacing` after `since` (when there is one), then reads the clock.
    double wait_from(const std::optional<double>& since, double spacing) const;

    const double spacing_;
    const Clock clock_;
    mutable std::mutex mutex_;  // held while waiting: the next sender waits its turn behind
    std::optional<double> last_start_;
    std::optional<double> last_send_;
};

}  // namespace anaf
