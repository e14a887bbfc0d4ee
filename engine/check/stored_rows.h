// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <anaf/result_table.h>

namespace anaf {

// The service rows of a run by key (a number, or a ledger's pair), in the order numbers were first
// stored. The partial table grows by one block per batch, so reporting progress after each batch
// costs time in proportion to that batch rather than to the run.
class StoredRows {
  public:
    explicit StoredRows(std::size_t expected) {
        index_.reserve(expected);
        rows_.reserve(expected);
    }

    void store(std::int64_t key, RowPtr row) {
        const auto [it, added] = index_.emplace(key, rows_.size());
        if (added) {
            rows_.push_back(std::move(row));
            return;
        }
        // A later row for the same key takes the earlier one's place.
        replaced_any_ = true;
        if (it->second < published_) {
            stale_ = true;
        }
        rows_[it->second] = std::move(row);
    }

    const RowPtr* find(std::int64_t key) const {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &rows_[it->second];
    }

    ResultTable partial_table() {
        if (stale_) {
            // Only a service that answers one number in two batches gets here.
            builder_ = TableBuilder();
            published_ = 0;
            stale_ = false;
        }
        const auto from = rows_.begin() + static_cast<std::ptrdiff_t>(published_);
        builder_.append(RowBlock(from, rows_.end()));
        published_ = rows_.size();
        return builder_.snapshot();
    }

    // Whether a key was ever stored twice (only a service that answers one number in two
    // batches does it).
    bool replaced_any() const { return replaced_any_; }

    // Once the last batch was reported: the partial tables' blocks are not needed any more.
    void end_progress() { builder_ = TableBuilder(); }

  private:
    std::unordered_map<std::int64_t, std::size_t> index_;
    std::vector<RowPtr> rows_;
    std::size_t published_ = 0;  // rows_[0, published_) are already in builder_
    bool stale_ = false;         // a published row was replaced since
    bool replaced_any_ = false;
    TableBuilder builder_;
};

}  // namespace anaf
