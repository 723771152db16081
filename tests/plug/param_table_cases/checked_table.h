// SPDX-License-Identifier: Apache-2.0
// The two table checks the compile test trips, as the object tables state them; uses plug/ only.
//
// A case writes a table kParams and instantiates CheckedTable<kParams>;
// the static_asserts fire there. Their messages are what a case's
// "// Rejected:" line names and the test matches (no ';' in them: the test
// reads them as CMake strings).
#pragma once

#include <array>
#include <type_traits>

#include "plug/param_table.h"

namespace qv::plug::table_test {

using Row = ParamRow<>;

template <const auto& kRows>
struct CheckedTable {
  using RowType = typename std::remove_cvref_t<decltype(kRows)>::value_type;
  static constexpr int kCount = static_cast<int>(kRows.size());

  // CreateParam stores a row's parameter at Params.Items[row.index]: a
  // repeated index leaks the first one and leaves another slot null, one
  // past N - 1 writes beyond the list.
  static_assert(
      IndicesArePermutation(kRows),
      "parameter index repeated or outside 0..N-1: each of the N rows needs its own index");
  // IndicesInOrder takes one row per key: of two rows sharing a key one is
  // dropped and the layout's last parameter entry is left as parameter 0.
  static_assert(KeysAreDistinct(kRows, &RowType::layoutPosition),
                "two rows share a layoutPosition: each listed row needs a layout key of its own");
  // A row left out of the layout is a parameter the host never shows.
  static_assert(ListedCount(kRows, &RowType::layoutPosition) == kCount,
                "a row has no layoutPosition: every parameter needs its place in the layout");
};

}  // namespace qv::plug::table_test
