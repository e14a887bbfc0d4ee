// SPDX-License-Identifier: MIT
#include "job_registry.h"

#include <atomic>
#include <random>

#include <anaf/errors.h>

namespace anaf {

namespace {

// Runs queued jobs one by one on a worker thread and keeps their state for lookup by id. add()
// stores a job both in jobs_, where find() and cancel() see it, and in queue_, from which work()
// takes it. run_one() runs it without the lock and publishes the outcome as a new JobView.
// Cancelling only sets a flag; the running job notices at its next progress call, which throws
// JobCancelled through the run function.
struct JobCancelled {};

// Four 32-bit words give eight digits each, lowest four bits first: 0x1234ABCD becomes "dcba4321".
// The device is shared, so the mutex keeps callers apart.
std::string random_id() {
    static std::mutex mutex;
    static std::random_device device;
    std::lock_guard lock(mutex);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = device();
        for (int j = 0; j < 8; ++j) {
            id += HEX[word & 0xFU];
            word >>= 4U;
        }
    }
    return id;
}

}  // namespace

const char* job_state_name(JobState state) {
    switch (state) {
        case JobState::queued:
            return "queued";
        case JobState::running:
            return "running";
        case JobState::done:
            return "done";
        case JobState::failed:
            return "failed";
    }
    return "failed";
}

// view is guarded by the registry's mutex, while cancelled is atomic because the progress callback
// reads it without the lock. codes outlives the request, which is emptied at the end.
struct JobRegistry::Job {
    CodeRequest request;
    std::size_t codes = 0;
    JobView view;
    std::atomic<bool> cancelled = false;
};

JobRegistry::JobRegistry(RunJob run) : run_(std::move(run)), worker_([this] { work(); }) {}

JobRegistry::~JobRegistry() {
    stop();
}

std::string JobRegistry::add(CodeRequest request, std::size_t total) {
    auto job = std::make_shared<Job>();
    // Counted before the move on the next line empties the request.
    job->codes = request.codes.size();
    job->request = std::move(request);
    job->view.total = total;
    std::string id = random_id();
    std::lock_guard lock(mutex_);
    jobs_.emplace(id, job);
    queue_.push_back(job);
    pending_codes_ += job->codes;
    changed_.notify_all();
    return id;
}

std::optional<JobView> JobRegistry::find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) {
        return std::nullopt;
    }
    return it->second->view;
}

bool JobRegistry::cancel(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) {
        return false;
    }
    const std::shared_ptr<Job> job = it->second;
    jobs_.erase(it);
    job->cancelled = true;
    // Codes come off here only if the job was still queued. A running job has left the queue, and
    // run_one() subtracts its codes when it ends; doing both would count them twice.
    if (std::erase(queue_, job) > 0) {
        pending_codes_ -= job->codes;
    }
    return true;
}

std::size_t JobRegistry::pending_codes() const {
    std::lock_guard lock(mutex_);
    return pending_codes_;
}

void JobRegistry::run_one(const std::shared_ptr<Job>& job) {
    const JobProgress progress = [this, &job](std::size_t done) {
        if (job->cancelled) {
            // JobCancelled does not derive from std::exception, so a handler for ordinary errors
            // inside the run function does not swallow it.
            throw JobCancelled{};
        }
        std::lock_guard lock(mutex_);
        job->view.done = done;
    };
    JobView end;
    try {
        ResultTable rows = run_(job->request, progress);
        end.state = JobState::done;
        end.rows = std::move(rows);
    } catch (const JobCancelled&) {
        end.state = JobState::failed;
        end.failure = "lucrarea a fost anulată";
    } catch (const std::exception& e) {
        end.state = JobState::failed;
        end.failure = e.what();
    }
    std::lock_guard lock(mutex_);
    end.total = job->view.total;
    // A finished job shows its full total; a failed or cancelled one keeps the last count
    // reported.
    end.done = end.state == JobState::done ? end.total : job->view.done;
    job->view = std::move(end);
    // Frees the codes while the job stays listed with its result.
    job->request = {};
    pending_codes_ -= job->codes;
}

void JobRegistry::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Tested before the queue is looked at, so jobs still queued at a stop are not started.
        if (stopping_) {
            return;
        }
        const std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        job->view.state = JobState::running;
        // run_one() and its progress callback lock the same non-recursive mutex, and add(), find()
        // and cancel() must work during a long job.
        lock.unlock();
        run_one(job);
        lock.lock();
    }
}

void JobRegistry::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Reaches the running job too, unless cancel() has removed it from the map, in which case
        // its flag is already set.
        for (auto& [id, job] : jobs_) {
            job->cancelled = true;
        }
        changed_.notify_all();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

}  // namespace anaf
