// SPDX-License-Identifier: Apache-2.0
// BufferAccessors: arrays appended to a buffer file, and their views and accessors listed.
#include "tools/qvhost/export/buffer_accessors.h"

#include <algorithm>
#include <cmath>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

// Only records where the array lies: nothing is written and end_ does not move. Ten quaternions
// give a view of 4 * 10 * 4 = 160 bytes. The bounds are stored as given, not compared with the
// data.
int BufferAccessors::Floats(std::uint64_t offset, std::uint64_t count, int components,
                            std::vector<double> min, std::vector<double> max) {
  views_.push_back(
      {offset, sizeof(float) * count * static_cast<std::uint64_t>(components), ViewUse::kAny});
  Accessor a;
  a.View = static_cast<int>(views_.size()) - 1;
  a.Count = count;
  a.Components = components;
  a.Min = std::move(min);
  a.Max = std::move(max);
  accessors_.push_back(std::move(a));
  return static_cast<int>(accessors_.size()) - 1;
}

// values.size() should be a multiple of `components`, which must be positive: the division drops a
// remainder.
int BufferAccessors::AppendFloats(const std::vector<float>& values, int components, Bounds bounds,
                                  std::string* error) {
  Accessor a;
  a.View = AppendView(values.data(), values.size() * sizeof(float), ViewUse::kVertices, error);
  if (a.View < 0) return -1;
  a.Count = values.size() / static_cast<std::size_t>(components);
  a.Components = components;
  if (bounds == Bounds::kStated) {
    // Starting from the infinities lets the first value replace both bounds.
    a.Min.assign(static_cast<std::size_t>(components), HUGE_VAL);
    a.Max.assign(static_cast<std::size_t>(components), -HUGE_VAL);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Elements lie one after another, so with 3 components value 4 is the second element's
      // component 1.
      const std::size_t c = i % static_cast<std::size_t>(components);
      a.Min[c] = std::min(a.Min[c], static_cast<double>(values[i]));
      a.Max[c] = std::max(a.Max[c], static_cast<double>(values[i]));
    }
  }
  accessors_.push_back(std::move(a));
  return static_cast<int>(accessors_.size()) - 1;
}

// Components keeps its default of 1, as each index is a scalar.
int BufferAccessors::AppendIndices(const std::vector<std::uint16_t>& values, std::string* error) {
  Accessor a;
  a.View =
      AppendView(values.data(), values.size() * sizeof(std::uint16_t), ViewUse::kIndices, error);
  if (a.View < 0) return -1;
  a.Kind = ComponentKind::kUint16;
  a.Count = values.size();
  accessors_.push_back(std::move(a));
  return static_cast<int>(accessors_.size()) - 1;
}

int BufferAccessors::AppendView(const void* data, std::size_t bytes, ViewUse use,
                                std::string* error) {
  // Rounds up to a multiple of 4: 10 becomes 12, and 12 stays.
  end_ = (end_ + 3) / 4 * 4;
  if (!file_.WriteAt(end_, data, bytes, error)) return -1;
  // Recorded only after the write succeeded, so a failed append adds no view. end_ is left
  // unrounded: 6 bytes written at 12 make it 18.
  views_.push_back({end_, bytes, use});
  end_ += bytes;
  return static_cast<int>(views_.size()) - 1;
}

}  // namespace qv::qvhost
