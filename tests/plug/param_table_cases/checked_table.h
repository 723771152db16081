// SPDX-License-Identifier: Apache-2.0
// The table checks the compile test trips, the object tables' own; uses plug/ only.
//
// A case writes a table kParams and instantiates CheckedTable<kParams>,
// which instantiates plug::TableChecks<kParams>, the checks the mover's and
// the follower's tables go through: their static_asserts fire there. Their
// messages are what a case's "// Rejected:" line names and the test matches.
#pragma once

#include <array>

#include "plug/param_table.h"

namespace qv::plug::table_test {

using Row = ParamRow<>;

template <const auto& kRows>
struct CheckedTable : TableChecks<kRows> {};

}  // namespace qv::plug::table_test
