// SPDX-License-Identifier: MIT
#include "workbook/xlsx/zip_write_thread.h"

#include "workbook/xlsx/zip_writer.h"

namespace anaf::detail {

// Writes one piece at a time to the ZipWriter on a second thread, swapping a single buffer with
// the caller. hand_over sets busy_, run clears it after the write, and one condition variable
// signals both changes.
ZipWriteThread::ZipWriteThread(ZipWriter& zip) : zip_(zip), thread_([this] { run(); }) {}

ZipWriteThread::~ZipWriteThread() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ZipWriteThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stop_; });
        // busy_ is tested before stop_, so a piece already handed over is written before the
        // thread ends.
        if (!busy_) {
            return;
        }
        // pending_ is read without the lock: while busy_ is set, hand_over waits and does not
        // touch it.
        lock.unlock();
        std::exception_ptr failure;
        try {
            zip_.write(pending_);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !failure_) {
            failure_ = failure;
        }
        busy_ = false;
        changed_.notify_all();
    }
}

void ZipWriteThread::wait_idle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_; });
    // failure_ is never cleared, so every later hand_over or wait throws it again.
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void ZipWriteThread::hand_over(std::string& text) {
    std::unique_lock lock(mutex_);
    wait_idle(lock);
    pending_.swap(text);
    text.clear();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
}

void ZipWriteThread::wait() {
    std::unique_lock lock(mutex_);
    wait_idle(lock);
}

}  // namespace anaf::detail
