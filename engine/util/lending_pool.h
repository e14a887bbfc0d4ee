// SPDX-License-Identifier: MIT
// Objects worth keeping from one use to the next (a parser and its buffers), lent to one user
// at a time and taken back: any thread may borrow one, and none is tied to a thread.
//
// This replaces thread_local objects with destructors: with mingw-w64 (emulated TLS and
// winpthreads) a thread's TLS storage can be freed before such an object's destructor runs at
// the thread's end, so the destructor works on freed memory and the program crashes in free().
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace anaf {

template <class T>
class LendingPool {
  public:
    // An object lent for the loan's lifetime; it goes back to the pool with the loan.
    class Loan {
      public:
        ~Loan() {
            if (item_) {
                pool_->take_back(std::move(item_));
            }
        }
        Loan(Loan&&) noexcept = default;
        Loan& operator=(Loan&&) = delete;

        T& operator*() const { return *item_; }
        T* operator->() const { return item_.get(); }

      private:
        friend LendingPool;
        Loan(LendingPool& pool, std::unique_ptr<T> item) : pool_(&pool), item_(std::move(item)) {}

        LendingPool* pool_;
        std::unique_ptr<T> item_;
    };

    // An idle object, or a new one when every one is lent.
    Loan lend() {
        std::unique_ptr<T> item;
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                item = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        if (!item) {
            item = std::make_unique<T>();
        }
        return Loan(*this, std::move(item));
    }

  private:
    void take_back(std::unique_ptr<T> item) noexcept {
        const std::lock_guard lock(mutex_);
        try {
            idle_.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            // Not kept: the object is freed with `item` and the next loan makes a new one.
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> idle_;
};

// The one pool of T objects for the whole program. It is never destroyed: a detached thread
// still holding a loan when the program ends gives it back to a living pool.
template <class T>
LendingPool<T>& shared_pool() {
    static auto* const pool = new LendingPool<T>();
    return *pool;
}

}  // namespace anaf
