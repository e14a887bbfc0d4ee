// SPDX-License-Identifier: MIT
#include "service/http/user_pacer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>

namespace anaf {
namespace {

std::optional<double> later(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) {
        return a ? a : b;
    }
    return std::max(*a, *b);
}

void append_stamp(std::string& line, const std::optional<double>& stamp) {
    if (!stamp) {
        line += '-';
        return;
    }
    std::array<char, 32> digits{};
    // The shortest text that reads back as the same double: a run knows its own stamp again.
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), *stamp);
    line.append(digits.data(), ec == std::errc() ? end : digits.data());
}

bool read_stamp(std::string_view& text, std::optional<double>& stamp) {
    if (text.starts_with('-') && (text.size() == 1 || text[1] == ' ' || text[1] == '\n')) {
        text.remove_prefix(1);
        stamp.reset();
        return true;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    stamp = value;
    return true;
}

}  // namespace

std::string own_pace_note(std::string_view cause) {
    return "Ritmul comun al cererilor nu poate fi ținut (" + std::string(cause) +
           "): această verificare păstrează o secundă doar între cererile ei.";
}

std::string pace_line(const PaceStamps& stamps) {
    std::string line;
    append_stamp(line, stamps.start);
    line += ' ';
    append_stamp(line, stamps.send);
    line += '\n';
    return line;
}

std::optional<PaceStamps> read_pace_line(std::string_view text) {
    PaceStamps stamps;
    if (!read_stamp(text, stamps.start) || !text.starts_with(' ')) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    if (!read_stamp(text, stamps.send) || text != "\n") {
        return std::nullopt;
    }
    return stamps;
}

UserPacer::UserPacer(double spacing, Clock clock, Tell tell)
    : spacing_(spacing), clock_(std::move(clock)), tell_(std::move(tell)) {}

UserPacer::UserPacer(const std::filesystem::path& file, double spacing, Clock clock, Tell tell)
    : UserPacer(spacing, std::move(clock), std::move(tell)) {
    try {
        file_ = std::make_unique<LockFile>(file);
    } catch (const LockFileError& e) {
        give_up(e.what());
    }
}

std::unique_ptr<UserPacer> UserPacer::on_its_own(std::string_view cause, double spacing,
                                                 Clock clock, Tell tell) {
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
        const double wait = std::min(spacing, *since + spacing - clock_.now());
        if (wait > 0.0) {
            clock_.sleep(wait);
        }
    }
    return clock_.now();
}

double UserPacer::wait_and_stamp(bool send, const std::optional<PaceStamps>& shared,
                                 bool waited_for_lock) {
    // Another run sent since this one's last request; a run that ended before this one's
    // first is no run to wait for.
    const bool other_sent = shared && own_.send && shared->send && *shared->send != *own_.send;
    if ((waited_for_lock || other_sent) && !said_waiting_) {
        said_waiting_ = true;
        tell(WAITING_FOR_ANOTHER_RUN);
    }
    const std::optional<double> since =
        send ? later(own_.send, shared ? shared->send : std::nullopt)
             : later(own_.start, shared ? shared->start : std::nullopt);
    const double spacing =
        spacing_ + (send && clock_.is_real() ? InProcessPacer::REAL_CLOCK_MARGIN : 0.0);
    const double now = wait_from(since, spacing);
    own_.start = now;
    if (send) {
        own_.send = now;
    }
    return now;
}

double UserPacer::step(bool send) {
    const std::lock_guard lock(mutex_);
    if (!file_) {
        return wait_and_stamp(send, std::nullopt, false);
    }
    std::optional<double> stamped;
    std::string cause;
    try {
        const bool waited_for_lock = file_->lock();
        const LockFile::Held held(*file_);
        const PaceStamps shared = read_pace_line(file_->read()).value_or(PaceStamps{});
        stamped = wait_and_stamp(send, shared, waited_for_lock);
        file_->write(pace_line({own_.start, send ? own_.send : shared.send}));
        return *stamped;
    } catch (const LockFileError& e) {
        cause = e.what();
    }
    give_up(cause);
    return stamped ? *stamped : wait_and_stamp(send, std::nullopt, false);
}

void UserPacer::wait_to_start() {
    step(false);
}

double UserPacer::wait_to_send() {
    return step(true);
}

std::optional<double> UserPacer::last_start() const {
    const std::lock_guard lock(mutex_);
    return own_.start;
}

}  // namespace anaf
