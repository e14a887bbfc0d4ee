// SPDX-License-Identifier: MIT
#include "gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace anaf {

namespace {

// Moves work from worker threads to the thread that owns a QObject, and sends failures that escape
// a worker to one shared hook. gui_call blocks the worker until its function has run, while
// gui_post only queues. The flag below goes from false to true once and is never reset; after
// that, a worker entering or leaving gui_call parks for good.
std::atomic<bool> calls_stopped{false};

std::mutex hook_mutex;
std::function<void(std::exception_ptr)> installed_hook;

// A worker whose window is gone waits here for the process to end, so that it never
// touches anything that is being torn down.
[[noreturn]] void park_forever() {
    std::mutex m;
    std::condition_variable never;
    std::unique_lock lock(m);
    // Nothing notifies this local variable; the loop puts the thread back to sleep after a
    // spurious wake-up.
    for (;;) {
        never.wait(lock);
    }
}

}  // namespace

void gui_call(QObject* context, std::function<void()> fn) {
    if (context == nullptr) {
        throw std::logic_error("gui_call without a context object");
    }
    // A blocking queued call to the caller's own thread would deadlock, so it runs directly, even
    // after stop_gui_calls.
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    if (gui_calls_stopped()) {
        park_forever();
    }
    std::exception_ptr failure;
    const bool queued = QMetaObject::invokeMethod(
        context,
        [&] {
            // The stop may come while the call waits in the queue, so the flag is read again just
            // before running.
            if (gui_calls_stopped()) {
                return;
            }
            try {
                fn();
            } catch (...) {
                // Kept in the waiting caller's frame, so the exception crosses to the worker
                // instead of escaping into the event loop.
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    // Must come before the return: a skipped fn leaves the value-returning overload's optional
    // empty, and that overload dereferences it.
    if (gui_calls_stopped()) {
        park_forever();
    }
    if (!queued) {
        throw std::runtime_error("the GUI thread did not accept the call");
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void gui_post(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void stop_gui_calls() {
    calls_stopped.store(true);
}

bool gui_calls_stopped() {
    return calls_stopped.load();
}

void start_worker(std::function<void()> body) {
    std::thread([body = std::move(body)] {
        try {
            body();
        } catch (...) {
            thread_excepthook(std::current_exception());
        }
    }).detach();
}

void set_thread_excepthook(std::function<void(std::exception_ptr)> hook) {
    std::lock_guard lock(hook_mutex);
    installed_hook = std::move(hook);
}

void thread_excepthook(std::exception_ptr failure) noexcept {
    std::function<void(std::exception_ptr)> hook;
    {
        // The hook is copied under the lock and called outside it, so a hook that installs another
        // one does not deadlock.
        std::lock_guard lock(hook_mutex);
        hook = installed_hook;
    }
    if (!hook) {
        return;
    }
    try {
        hook(failure);
    } catch (...) {
        // The report itself failed (the window may be gone): nothing more can be done.
    }
}

}  // namespace anaf
