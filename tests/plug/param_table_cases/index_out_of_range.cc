// SPDX-License-Identifier: Apache-2.0
// A bad table: rows numbered 0, 1 and 3, so 3 is past a list of three; uses checked_table.h only.
// Rejected: parameter index repeated or outside 0..N-1: each of the N rows needs its own index
//
// The check must answer false, not index its own array of N flags with 3:
// that breaks the constant evaluation, an error of another kind.
#include "tests/plug/param_table_cases/checked_table.h"

namespace qv::plug::table_test {

inline constexpr auto kParams = std::to_array<Row>({
    {.index = 0, .label = "A", .layoutPosition = 10},
    {.index = 1, .label = "B", .layoutPosition = 20},
    {.index = 3, .label = "C", .layoutPosition = 30},
});
template struct CheckedTable<kParams>;

}  // namespace qv::plug::table_test
