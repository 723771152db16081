// SPDX-License-Identifier: Apache-2.0
// A bad table: parameter 1 has no layout key, two keys for three rows; uses checked_table.h only.
// Rejected: a row has no layoutPosition: every parameter needs its place in the layout
#include "tests/plug/param_table_cases/checked_table.h"

namespace qv::plug::table_test {

inline constexpr auto kParams = std::to_array<Row>({
    {.index = 0, .label = "A", .layoutPosition = 10},
    {.index = 1, .label = "B"},
    {.index = 2, .label = "C", .layoutPosition = 30},
});
template struct CheckedTable<kParams>;

}  // namespace qv::plug::table_test
