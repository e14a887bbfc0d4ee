// SPDX-License-Identifier: MIT
// The proof of a run: every reply ANAF sent, byte for byte, a manifest that ties each input
// row to the request that answered it, and a PDF report in Romanian. Used by the console and
// the window; the engine knows nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <anaf/engine_options.h>
#include <anaf/result_table.h>

namespace anaf::report {

// One request of the run that got a reply, numbered from 1 in the order it was sent.
struct ProofRequest {
    int n = 0;
    std::string body;
    std::int64_t sent_unix_ms = 0;
    long http_status = 0;
    std::string reply;                 // the reply's bytes, unless they are in reply_file
    std::filesystem::path reply_file;  // where a spilling recorder keeps them; else empty
    std::string reply_sha256;          // of the reply's bytes, in lower-case hex
    std::size_t reply_bytes = 0;
    std::vector<AskedItem> asked;
    std::vector<std::int64_t> answered;
};

// Keeps the requests a run sends: hand observer() to EngineOptions::on_request. Copies of a
// recorder, and its observer, share one list, so either may outlive the options it was
// copied into.
class ProofRecorder {
  public:
    // Keeps every reply in memory (a run asked for its proof).
    ProofRecorder();
    // Keeps every reply in a file of a new folder under `parent`, removed with the last copy
    // of the recorder: a run whose proof may be wanted later holds no reply in memory. A
    // reply that cannot be written there is kept in memory.
    static ProofRecorder spilling(const std::filesystem::path& parent);

    RequestObserver observer() const;
    const std::vector<ProofRequest>& requests() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// What the proof says of its run.
struct ProofRun {
    std::string service_url;
    // The date every code was asked for; empty for a ledger run, whose rows carry their own.
    std::string query_date;
    std::chrono::system_clock::time_point created = std::chrono::system_clock::now();
};

// Throws InputError (in Romanian) unless `target` does not exist or is an empty folder.
void check_proof_target(const std::filesystem::path& target);

// Writes the proof of the run whose result is `table` to `target`: a folder, or a zip when
// its name ends in .zip. Everything is written beside it under a hidden temporary name and
// renamed into place at the end, so an interrupted write leaves nothing at `target`. Needs a
// QGuiApplication (ensure_pdf_application). Throws InputError for a target that is taken,
// the file system's error for a failed write (nothing is left at `target` then).
void write_proof(const std::filesystem::path& target, const ResultTable& table,
                 const std::vector<ProofRequest>& requests, const ProofRun& run);

}  // namespace anaf::report
