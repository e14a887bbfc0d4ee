// SPDX-License-Identifier: MIT
// One pace for every client of the office server: the numbers that all its checks and jobs
// ask at the same time go into shared batches of at most 100, sent one after the other by a
// single worker through one client of ANAF's service, which keeps the one-second spacing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <anaf/batch_asker.h>
#include <anaf/errors.h>

namespace anaf {

// What ask() throws once the server has begun to stop: the numbers were not sent.
class ServerStopping : public RuntimeError {
  public:
    ServerStopping() : RuntimeError("serverul se oprește; cererea nu a fost trimisă") {}
};

// How long the worker lets a batch fill: never sent sooner than `min_gap` seconds after the
// previous one (the service's pace, so that the numbers asked meanwhile join it), and, when
// it is not full, not before `gather` seconds after its first number came.
struct MergerPace {
    // A little over the service's second: a request that travels faster than the one before
    // it must still arrive a second later.
    double min_gap = 1.05;
    double gather = 0.05;
};

class BatchMerger final : public BatchAsker {
  public:
    explicit BatchMerger(std::unique_ptr<BatchAsker> service, MergerPace pace = {});
    ~BatchMerger() override;  // stop()
    BatchMerger(const BatchMerger&) = delete;
    BatchMerger& operator=(const BatchMerger&) = delete;

    // Waits until a shared batch has answered `numbers` (at most 100), from any thread. What
    // the service asker throws is rethrown to every caller whose numbers were in that batch.
    std::vector<NumberAnswer> ask(const std::vector<std::int64_t>& numbers,
                                  const std::string& date) override;

    // The batch in flight is finished and answered; every caller still waiting, and every
    // later one, gets ServerStopping. Returns once the worker has ended.
    void stop();

    // Numbers waiting for a batch, and batches sent so far.
    std::size_t waiting() const;
    std::size_t batches_sent() const;

  private:
    struct Request;
    void work();
    // Under the lock: false when the server began to stop meanwhile.
    bool wait_for_batch(std::unique_lock<std::mutex>& lock);
    std::vector<std::shared_ptr<Request>> take_batch(std::vector<std::int64_t>& numbers,
                                                     std::string& date);

    std::unique_ptr<BatchAsker> service_;
    MergerPace pace_;
    std::chrono::steady_clock::time_point last_send_{};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Request>> queue_;
    std::size_t waiting_ = 0;
    std::size_t sent_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace anaf
