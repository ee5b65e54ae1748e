// Inside the user module: the items of a list, indexed 0..n-1, kept in chunks so that an
// insertion in the middle of a long sorted list moves at most one chunk's items, not all of
// them. Filling a sorted list of n faces therefore costs O(n log n) comparisons and
// O(n sqrt n) cheap moves instead of O(n^2).
#ifndef QELTCFG_PLATFORM_USER_ITEM_LIST_H
#define QELTCFG_PLATFORM_USER_ITEM_LIST_H

#include <algorithm>
#include <cstddef>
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
    return chunks_[cachedChunk_][index - cachedBase_];
  }

  void insert(std::size_t index, std::string item) {
    if (chunks_.empty()) chunks_.emplace_back();
    std::size_t chunk = 0, base = 0;
    if (index >= size_) {
      chunk = chunks_.size() - 1;
      base = size_ - chunks_[chunk].size();
    } else {
      Locate(index);
      chunk = cachedChunk_;
      base = cachedBase_;
    }
    auto& items = chunks_[chunk];
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index - base), std::move(item));
    ++size_;
    if (items.size() > kMaxChunk) Split(chunk);
    Invalidate();
  }

  void erase(std::size_t index) {
    Locate(index);
    auto& items = chunks_[cachedChunk_];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index - cachedBase_));
    if (items.empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(cachedChunk_));
    --size_;
    Invalidate();
  }

  void clear() {
    chunks_.clear();
    size_ = 0;
    Invalidate();
  }

  // The first index whose item is not less than `item`, by binary search: first over the
  // chunks' last items, then inside the one chunk that can hold the place.
  template <typename Less>
  std::size_t LowerBound(const std::string& item, Less less) const {
    auto chunk = std::partition_point(chunks_.begin(), chunks_.end(),
                                      [&](const auto& c) { return less(c.back(), item); });
    std::size_t base = 0;
    for (auto it = chunks_.begin(); it != chunk; ++it) base += it->size();
    if (chunk == chunks_.end()) return base;
    return base + static_cast<std::size_t>(std::lower_bound(chunk->begin(), chunk->end(), item, less) -
                                           chunk->begin());
  }

 private:
  static constexpr std::size_t kMaxChunk = 512;

  void Split(std::size_t chunk) {
    auto& items = chunks_[chunk];
    std::vector<std::string> upper(std::make_move_iterator(items.begin() + kMaxChunk / 2),
                                   std::make_move_iterator(items.end()));
    items.resize(kMaxChunk / 2);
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

  std::vector<std::vector<std::string>> chunks_;
  std::size_t size_ = 0;
  mutable std::size_t cachedChunk_ = 0;
  mutable std::size_t cachedBase_ = 0;
};

}  // namespace qelt::user

#endif
