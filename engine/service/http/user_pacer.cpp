// SPDX-License-Identifier: MIT
#include "service/http/user_pacer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>

namespace anaf {
namespace {

// Paces sends across processes through a stamp in a locked file, and falls back to this object's
// own stamps when that file fails. A send takes the mutex, then the file lock, reads the shared
// stamp, sleeps from the later of it and its own last send, and writes the new one. Starts use
// only the mutex and memory. Once file_ is reset it stays empty, so later sends skip the file.
std::optional<double> later(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) {
        return a ? a : b;
    }
    return std::max(*a, *b);
}

}  // namespace

std::string own_pace_note(std::string_view cause) {
    return "Ritmul comun al cererilor nu poate fi ținut (" + std::string(cause) +
           "): această verificare păstrează o secundă doar între cererile ei.";
}

std::string pace_line(double last_send) {
    std::array<char, 32> digits{};
    // The shortest text that reads back as the same double: a run knows its own stamp again.
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), last_send);
    // A failed conversion leaves just the newline, which reads back as no stamp.
    return std::string(digits.data(), ec == std::errc() ? end : digits.data()) + "\n";
}

std::optional<double> read_pace_line(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The newline proves the line is complete: a torn "123.4" of "123.456\n" is refused rather
    // than taken as an earlier moment.
    if (ec != std::errc() || end == text.data() ||
        std::string_view(end, text.data() + text.size()) != "\n") {
        return std::nullopt;
    }
    return value;
}

UserPacer::UserPacer(double spacing, Clock clock, Tell tell)
    : spacing_(spacing), clock_(std::move(clock)), tell_(std::move(tell)) {}

UserPacer::UserPacer(const std::filesystem::path& file, double spacing, Clock clock, Tell tell)
    : UserPacer(spacing, std::move(clock), std::move(tell)) {
    try {
        file_ = std::make_unique<LockFile>(file);
    } catch (const LockFileError& e) {
        // The delegated constructor has already set tell_, so the cause can be reported from here.
        give_up(e.what());
    }
}

std::unique_ptr<UserPacer> UserPacer::on_its_own(std::string_view cause, double spacing,
                                                 Clock clock, Tell tell) {
    // The constructor is private, out of make_unique's reach, hence the plain new.
    std::unique_ptr<UserPacer> pacer(new UserPacer(spacing, std::move(clock), std::move(tell)));
    pacer->give_up(cause);
    return pacer;
}

void UserPacer::tell(const std::string& sentence) const {
    if (tell_) {
        tell_(sentence);
    }
}

void UserPacer::give_up(std::string_view cause) {
    file_.reset();
    tell(own_pace_note(cause));
}

double UserPacer::wait_from(const std::optional<double>& since, double spacing) const {
    if (since) {
        // The cap handles stamps ahead of the clock: with stamp 500, now 20 and spacing 1, the sum
        // gives 481 but the wait is 1.
        const double wait = std::min(spacing, *since + spacing - clock_.now());
        if (wait > 0.0) {
            clock_.sleep(wait);
        }
    }
    return clock_.now();
}

// The caller holds mutex_, and the file lock too when `shared` comes from the file.
double UserPacer::send_after(const std::optional<double>& shared, bool waited_for_lock) {
    // Another run sent since this one's last request; a run that ended before this one's
    // first is no run to wait for.
    const bool other_sent = shared && last_send_ && *shared != *last_send_;
    if ((waited_for_lock || other_sent) && !said_waiting_) {
        said_waiting_ = true;
        tell(WAITING_FOR_ANOTHER_RUN);
    }
    const double spacing = spacing_ + (clock_.is_real() ? InProcessPacer::REAL_CLOCK_MARGIN : 0.0);
    last_send_ = wait_from(later(last_send_, shared), spacing);
    last_start_ = last_send_;
    return *last_send_;
}

void UserPacer::wait_to_start() {
    const std::lock_guard lock(mutex_);
    last_start_ = wait_from(last_start_, spacing_);
}

double UserPacer::wait_to_send() {
    const std::lock_guard lock(mutex_);
    if (!file_) {
        return send_after(std::nullopt, false);
    }
    // Kept outside the try so that a failed write, coming after the wait, does not lose the moment
    // already recorded.
    std::optional<double> sent;
    std::string cause;
    try {
        const bool waited_for_lock = file_->lock();
        // Built only after lock() succeeds, so a failed lock is never unlocked. It lets go on
        // return or throw, before give_up() destroys the file it refers to.
        const LockFile::Held held(*file_);
        sent = send_after(read_pace_line(file_->read()), waited_for_lock);
        file_->write(pace_line(*sent));
        return *sent;
    } catch (const LockFileError& e) {
        cause = e.what();
    }
    give_up(cause);
    // If only the write failed, the send was already paced and its moment is returned; waiting
    // again would delay it twice.
    return sent ? *sent : send_after(std::nullopt, false);
}

std::optional<double> UserPacer::last_start() const {
    const std::lock_guard lock(mutex_);
    return last_start_;
}

}  // namespace anaf
