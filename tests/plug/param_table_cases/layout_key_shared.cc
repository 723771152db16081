// SPDX-License-Identifier: Apache-2.0
// A bad table: parameters 1 and 2 share layout key 20; uses checked_table.h only.
// Rejected: two rows share a layoutPosition: each listed row needs a layout key of its own
#include "tests/plug/param_table_cases/checked_table.h"

namespace qv::plug::table_test {

inline constexpr auto kParams = std::to_array<Row>({
    {.index = 0, .label = "A", .layoutPosition = 10},
    {.index = 1, .label = "B", .layoutPosition = 20},
    {.index = 2, .label = "C", .layoutPosition = 20},
});
template struct CheckedTable<kParams>;

}  // namespace qv::plug::table_test
