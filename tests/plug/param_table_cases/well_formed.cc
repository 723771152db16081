// SPDX-License-Identifier: Apache-2.0
// The control: a well-formed table that every check accepts; uses checked_table.h only.
//
// Its indices are a permutation out of creation order and its layout keys
// are spaced by 10 and in neither order, as the object tables may write
// them: the checks must not ask more than that.
#include "tests/plug/param_table_cases/checked_table.h"

namespace qv::plug::table_test {

inline constexpr auto kParams = std::to_array<Row>({
    {.index = 2, .label = "C", .layoutPosition = 20},
    {.index = 0, .label = "A", .layoutPosition = 30},
    {.index = 1, .label = "B", .layoutPosition = 10},
});
template struct CheckedTable<kParams>;

}  // namespace qv::plug::table_test
