// SPDX-License-Identifier: MIT
// The one channel from a running check back to its front end: events while it runs, and one
// report at its end. Everything is called on the thread of the check, synchronously; what an
// observer throws ends the run, unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <anaf/changes.h>
#include <anaf/result_table.h>
#include <anaf/store_options.h>

namespace anaf {

// A batch of a bulk run about to be sent: its number, counted from 1, the run's number of
// batches, how many codes it asks, and how many the whole run asks.
struct BatchStart {
    int index = 0;
    int total = 0;
    std::size_t codes = 0;
    std::size_t run_codes = 0;
};

// What a check reports beside its table.
struct RunReport {
    std::size_t reused = 0;              // numbers answered from the store instead of ANAF
    std::optional<std::int64_t> run_id;  // the bulk run's entry in the store
    // Empty, or one sentence for the user on why the store was not (fully) used; the check
    // itself went through.
    std::string note;
    // When EngineOptions::list_changes asked for them: for each code that the answer store
    // knew, what changed since the answer stored before this run's.
    std::optional<ChangeList> changes;
    // Why the run stopped asking before its last batch (ANAF did not answer, its certificate
    // could not be verified), as told to RunObserver::on_notice; empty when it did not.
    std::string stopped;
    // A bulk run's row 1, read as a header, when its code cell reads as a valid code (see
    // header_row_code): the front ends name it, since it was not checked.
    std::optional<std::string> header_code;
};

// A pause that ANAF asked for (Retry-After) longer than a minute, about to be taken whole.
struct ServicePause {
    double seconds = 0.0;
    std::string until;     // the local time it ends, "HH:MM"
    std::string sentence;  // "ANAF cere o pauză de N s; se reia la HH:MM."
};

// Each member does nothing (or declines) unless overridden.
class RunObserver {
  public:
    virtual ~RunObserver() = default;

    // Before each batch is sent.
    virtual void on_batch(const BatchStart& batch);
    // After each batch, when hears_progress() says so: current counts batches from 1 to
    // total; partial holds every service row so far, or is absent in the one call of a run
    // with no number to send. A run whose numbers all came from the store reports once, as
    // batch 1 of 1.
    virtual void on_progress(int current, int total, std::optional<ResultTable> partial);
    // False (the default): on_progress is never called, and the run builds no table of the
    // rows so far (that costs time in proportion to each batch).
    virtual bool hears_progress() const;
    // Asked once per bulk run under ReusePolicy::ask, before the first request, only when
    // some answers are reusable; true means reuse them.
    virtual bool ask_reuse(const ReuseOffer& offer);
    // A sentence for the user while the run goes on, each said once: the run waits for
    // another run's requests, or paces itself alone; ANAF does not answer, or its certificate
    // cannot be verified, and the run stopped asking.
    virtual void on_notice(const std::string& sentence);
    // Before a long pause is taken (the next request goes out after it).
    virtual void on_pause(const ServicePause& pause);
    // Once, when the check has its table (not when it fails).
    virtual void on_finished(const RunReport& report);
};

}  // namespace anaf
