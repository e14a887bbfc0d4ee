// SPDX-License-Identifier: MIT
// An observer that keeps the report a check hands over at its end.
#pragma once

#include <anaf/run_observer.h>

namespace anaf {

struct ReportKeeper final : RunObserver {
    void on_finished(const RunReport& finished) override { report = finished; }

    RunReport report;
};

}  // namespace anaf
