// SPDX-License-Identifier: MIT
#include "batch_merger.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>

namespace anaf {

namespace {

// Callers block in ask() while one worker thread does the sending. ask() queues a shared Request
// and sleeps on changed_; work() waits for a batch to be due, takes matching requests off the
// queue, calls the service without the lock, then hands each request its own answers or the shared
// failure and wakes everybody. The queue, the counters and the stop flag are touched under mutex_
// alone. stop() ends the loop, and the worker fails whatever is still queued before it exits.
constexpr std::size_t BATCH_SIZE = 100;

}  // namespace

// Shared by the caller asleep in ask() and the worker. The worker fills answers or failure first
// and sets settled last, all under the lock, so a caller that sees settled can read the rest.
struct BatchMerger::Request {
    std::vector<std::int64_t> numbers;
    std::string date;
    std::vector<NumberAnswer> answers;
    std::exception_ptr failure;
    bool settled = false;
};

// The thread starts inside the constructor, so worker_ must stay the last member declared: work()
// uses the mutex, queue and service at once.
BatchMerger::BatchMerger(std::unique_ptr<BatchAsker> service, MergerPace pace)
    : service_(std::move(service)), pace_(pace), worker_([this] { work(); }) {}

BatchMerger::~BatchMerger() {
    stop();
}

std::vector<NumberAnswer> BatchMerger::ask(const std::vector<std::int64_t>& numbers,
                                           const std::string& date) {
    // This limit also keeps the queue moving: a request of at most 100 numbers fits an empty
    // batch, so take_batch() removes at least the oldest one.
    if (numbers.size() > BATCH_SIZE) {
        throw ValueError("at most 100 numbers a batch");
    }
    auto request = std::make_shared<Request>();
    request->numbers = numbers;
    request->date = date;
    std::unique_lock lock(mutex_);
    if (stopping_) {
        throw ServerStopping();
    }
    queue_.push_back(request);
    waiting_ += numbers.size();
    changed_.notify_all();
    // One condition variable serves the worker and all callers, hence notify_all everywhere and a
    // predicate that looks at this caller's own request.
    changed_.wait(lock, [&] { return request->settled; });
    if (request->failure) {
        std::rethrow_exception(request->failure);
    }
    return std::move(request->answers);
}

// Under the lock: the oldest request's date, and every waiting request of that date whose
// numbers still fit, oldest first, so nobody waits behind later callers.
std::vector<std::shared_ptr<BatchMerger::Request>> BatchMerger::take_batch(
    std::vector<std::int64_t>& numbers, std::string& date) {
    std::vector<std::shared_ptr<Request>> taken;
    std::unordered_set<std::int64_t> in_batch;
    date = queue_.front()->date;
    for (auto it = queue_.begin(); it != queue_.end();) {
        const Request& r = **it;
        // Numbers already in the batch cost nothing. With 60 in it, a request of 50 that shares 20
        // adds 30 and fits at 90; one that shares none would make 110 and stays queued, while a
        // smaller later one may still join.
        std::size_t added = 0;
        for (const std::int64_t n : r.numbers) {
            added += in_batch.contains(n) ? 0 : 1;
        }
        if (r.date != date || in_batch.size() + added > BATCH_SIZE) {
            ++it;
            continue;
        }
        for (const std::int64_t n : r.numbers) {
            if (in_batch.insert(n).second) {
                numbers.push_back(n);
            }
        }
        // ask() added the full size, repeats included, so the same amount comes off here, not the
        // count of new numbers.
        waiting_ -= r.numbers.size();
        taken.push_back(*it);
        it = queue_.erase(it);
    }
    return taken;
}

bool BatchMerger::wait_for_batch(std::unique_lock<std::mutex>& lock) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // The later of the two limits wins. By default, after a send at 10.00 s and a wake-up at 10.20
    // s, due is 11.05, not 10.25. Enough waiting numbers cut the gather time short, but not the
    // gap.
    const Clock::time_point due =
        std::max(Clock::now() + seconds(pace_.gather), last_send_ + seconds(pace_.min_gap));
    changed_.wait_until(lock, due, [&] {
        return stopping_ ||
               (waiting_ >= BATCH_SIZE && Clock::now() >= last_send_ + seconds(pace_.min_gap));
    });
    return !stopping_;
}

void BatchMerger::work() {
    std::unique_lock lock(mutex_);
    while (wait_for_batch(lock)) {
        std::vector<std::int64_t> numbers;
        std::string date;
        std::vector<std::shared_ptr<Request>> taken = take_batch(numbers, date);
        // Taken before the call, so the gap runs from the start of one send to the start of the
        // next, however long the answer takes.
        last_send_ = std::chrono::steady_clock::now();
        // Callers must be able to queue numbers for the next batch while the service is answering.
        lock.unlock();
        std::vector<NumberAnswer> answers;
        std::exception_ptr failure;
        try {
            answers = service_->ask(numbers, date);
        } catch (...) {
            failure = std::current_exception();
        }
        std::unordered_map<std::int64_t, const NumberAnswer*> by_number;
        for (const NumberAnswer& a : answers) {
            by_number.emplace(a.number, &a);
        }
        lock.lock();
        ++sent_;
        for (const auto& request : taken) {
            request->failure = failure;
            if (!failure) {
                for (const std::int64_t n : request->numbers) {
                    request->answers.push_back(*by_number.at(n));
                }
            }
            request->settled = true;
        }
        changed_.notify_all();
    }
    // Still under the lock, with stopping_ set: ask() now throws before it queues, so no request
    // can slip in after this sweep and wait forever.
    for (const auto& request : queue_) {
        request->failure = std::make_exception_ptr(ServerStopping());
        request->settled = true;
    }
    queue_.clear();
    waiting_ = 0;
    changed_.notify_all();
}

void BatchMerger::stop() {
    {
        // The lock ends with this block, before join(): the worker needs the mutex to see the flag
        // and finish.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

std::size_t BatchMerger::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::size_t BatchMerger::batches_sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

}  // namespace anaf
