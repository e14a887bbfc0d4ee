// SPDX-License-Identifier: MIT
// An entry's bytes deflated on a second thread while the caller makes the next piece: the
// sheet's XML is generated on one core and compressed (with its CRC) on another.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace anaf::detail {

class ZipWriter;

class ZipWriteThread {
  public:
    explicit ZipWriteThread(ZipWriter& zip);
    // Lets the piece in hand be finished, then ends the thread.
    ~ZipWriteThread();
    ZipWriteThread(const ZipWriteThread&) = delete;
    ZipWriteThread& operator=(const ZipWriteThread&) = delete;

    // Once the previous piece is written, takes `text` to write it to the open entry and
    // gives back an empty buffer in its place (the previous one: its room is kept). Throws
    // what writing an earlier piece threw.
    void hand_over(std::string& text);
    // Waits until every piece handed over is written; throws as hand_over does.
    void wait();

  private:
    void run();
    void wait_idle(std::unique_lock<std::mutex>& lock);

    ZipWriter& zip_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool busy_ = false, stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once everything it uses is there
};

}  // namespace anaf::detail
