// SPDX-License-Identifier: Apache-2.0
// TList: the host's growable list, handed across the object interface.
#pragma once

#include <cstddef>
#include <vector>

// Wraps a std::vector behind int counts and indices. An index must lie in 0 .. Count() - 1, and
// Append may move the items, so references and iterators taken before it must not be used
// afterwards.
template <typename T>
class TList {
 public:
  void Append(const T& item) { items_.push_back(item); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  T& operator[](int i) { return items_[static_cast<std::size_t>(i)]; }
  const T& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<T> items_;
};
