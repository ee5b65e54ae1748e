// Inside the user module: the items of a list, indexed 0..n-1. The texts stay where they were
// stored; the order is kept as their slot numbers, in chunks, so that an insertion in the
// middle of a long sorted list moves at most one chunk of 4-byte numbers, not all of them and
// never a text. Filling a sorted list of n faces therefore costs O(n log n) comparisons and
// O(n sqrt n) moves of plain numbers instead of O(n^2) moves of texts.
#ifndef QELTCFG_PLATFORM_USER_ITEM_LIST_H
#define QELTCFG_PLATFORM_USER_ITEM_LIST_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qelt::user {

class ItemList {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Sequential access (forwards or backwards) is O(1) amortized: the last chunk found is kept.
  const std::string& operator[](std::size_t index) const {
    Locate(index);
    return texts_[chunks_[cachedChunk_][index - cachedBase_]];
  }

  void insert(std::size_t index, std::string item) {
    std::uint32_t slot = 0;
    if (free_.empty()) {
      slot = static_cast<std::uint32_t>(texts_.size());
      texts_.push_back(std::move(item));
    } else {
      slot = free_.back();
      free_.pop_back();
      texts_[slot] = std::move(item);
    }
    if (chunks_.empty()) chunks_.emplace_back();
    if (index >= size_) {
      cachedChunk_ = chunks_.size() - 1;
      cachedBase_ = size_ - chunks_[cachedChunk_].size();
    } else {
      Locate(index);
    }
    auto& order = chunks_[cachedChunk_];
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(index - cachedBase_), slot);
    ++size_;
    // The chunk keeps its place and its first index, so the kept chunk stays right.
    if (order.size() > kMaxChunk) Split(cachedChunk_);
  }

  void erase(std::size_t index) {
    Locate(index);
    auto& order = chunks_[cachedChunk_];
    const auto at = order.begin() + static_cast<std::ptrdiff_t>(index - cachedBase_);
    texts_[*at] = std::string();
    free_.push_back(*at);
    order.erase(at);
    if (order.empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(cachedChunk_));
    --size_;
    Invalidate();
  }

  void clear() {
    chunks_.clear();
    texts_.clear();
    free_.clear();
    size_ = 0;
    Invalidate();
  }

  // The first index whose item is not less than `item`, by binary search: first over the
  // chunks' last items, then inside the one chunk that can hold the place.
  template <typename Less>
  std::size_t LowerBound(const std::string& item, Less less) const {
    auto chunk = std::partition_point(chunks_.begin(), chunks_.end(),
                                      [&](const auto& c) { return less(texts_[c.back()], item); });
    std::size_t base = 0;
    for (auto it = chunks_.begin(); it != chunk; ++it) base += it->size();
    if (chunk == chunks_.end()) return base;
    return base + static_cast<std::size_t>(
                      std::partition_point(chunk->begin(), chunk->end(),
                                           [&](std::uint32_t slot) { return less(texts_[slot], item); }) -
                      chunk->begin());
  }

 private:
  static constexpr std::size_t kMaxChunk = 1024;

  void Split(std::size_t chunk) {
    auto& order = chunks_[chunk];
    std::vector<std::uint32_t> upper(order.begin() + kMaxChunk / 2, order.end());
    order.resize(kMaxChunk / 2);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(upper));
  }

  void Invalidate() const {
    cachedChunk_ = 0;
    cachedBase_ = 0;
  }

  // Makes cachedChunk_ the chunk holding `index` (index < size_), walking from the cached one.
  void Locate(std::size_t index) const {
    while (index < cachedBase_) {
      --cachedChunk_;
      cachedBase_ -= chunks_[cachedChunk_].size();
    }
    while (index >= cachedBase_ + chunks_[cachedChunk_].size()) {
      cachedBase_ += chunks_[cachedChunk_].size();
      ++cachedChunk_;
    }
  }

  std::vector<std::string> texts_;          // by slot; a slot in free_ holds nothing
  std::vector<std::uint32_t> free_;         // slots of erased items, used again first
  std::vector<std::vector<std::uint32_t>> chunks_;  // the slots in list order
  std::size_t size_ = 0;
  mutable std::size_t cachedChunk_ = 0;
  mutable std::size_t cachedBase_ = 0;
};

}  // namespace qelt::user

#endif
