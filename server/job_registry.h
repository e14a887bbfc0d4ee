// SPDX-License-Identifier: MIT
// The bulk jobs of an office server: kept in memory, run one after the other by a thread of
// their own (their batches still merge with everybody's checks), cancelled on request.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <anaf/result_table.h>

#include "code_request.h"

namespace anaf {

enum class JobState { queued, running, done, failed };

// "queued", "running", "done", "failed".
const char* job_state_name(JobState state);

struct JobView {
    JobState state = JobState::queued;
    std::size_t done = 0;             // numbers answered so far
    std::size_t total = 0;            // distinct numbers of the job
    std::optional<ResultTable> rows;  // once done
    std::string failure;              // once failed
};

// Called by a running job after each batch with the numbers answered so far; throws to end
// the job when it was cancelled.
using JobProgress = std::function<void(std::size_t done)>;
using RunJob = std::function<ResultTable(const CodeRequest&, const JobProgress&)>;

class JobRegistry {
  public:
    explicit JobRegistry(RunJob run);
    ~JobRegistry();  // stop()
    JobRegistry(const JobRegistry&) = delete;
    JobRegistry& operator=(const JobRegistry&) = delete;

    // The new job's id: 32 hex digits drawn at random.
    std::string add(CodeRequest request, std::size_t total);
    std::optional<JobView> find(const std::string& id) const;
    // Forgets the job; a running one ends after its batch in flight. False for an unknown id.
    bool cancel(const std::string& id);
    // Codes of the jobs not yet finished.
    std::size_t pending_codes() const;
    // The running job ends after its batch in flight; queued ones are dropped.
    void stop();

  private:
    struct Job;
    void work();
    void run_one(const std::shared_ptr<Job>& job);

    RunJob run_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::size_t pending_codes_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace anaf
