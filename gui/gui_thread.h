// SPDX-License-Identifier: MIT
// How worker threads talk to the window: every window change runs on the GUI thread.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;

namespace anaf {

// Runs `fn` on the thread of `context` (the GUI thread) and waits until it is done. A failure
// inside `fn` is rethrown here. Called on the GUI thread itself, it simply runs `fn`. Once
// the window has closed (stop_gui_calls), `fn` no longer runs and the calling worker parks
// until the process ends.
void gui_call(QObject* context, std::function<void()> fn);

template <typename F>
requires(!std::is_void_v<std::invoke_result_t<F&>>) auto gui_call(QObject* context, F&& fn) {
    std::optional<std::invoke_result_t<F&>> result;
    gui_call(context, std::function<void()>([&] { result.emplace(fn()); }));
    return std::move(*result);
}

// Queues `fn` on the thread of `context` without waiting. If `context` is destroyed first,
// `fn` never runs. A failure inside `fn` goes to QApplication::notify.
void gui_post(QObject* context, std::function<void()> fn);

// The program is ending: no further worker call reaches the window.
void stop_gui_calls();
bool gui_calls_stopped();

// Starts `body` on a detached thread; whatever escapes it goes to thread_excepthook.
void start_worker(std::function<void()> body);

// Process-wide handler of failures that escape a worker. Without one they are dropped.
void set_thread_excepthook(std::function<void(std::exception_ptr)> hook);
// Hands the failure to the installed handler; a failure of the handler itself is swallowed.
void thread_excepthook(std::exception_ptr failure) noexcept;

}  // namespace anaf
