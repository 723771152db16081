// SPDX-License-Identifier: Apache-2.0
// ParseNumberList: the text form of the curve plug-in's list parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::nurbs {

// Reads decimal numbers (as strtod writes them in the "C" locale, with an
// optional leading '+') separated by any run of spaces, tabs, newlines,
// commas and semicolons, into `out` (replaced). An empty or all-separator
// text gives an empty list. Returns false, `out` then unspecified, at the
// first item that is not a number, with that item's text (up to the next
// separator) in *badItem when it is not null. Locale-independent.
bool ParseNumberList(std::string_view text, std::vector<double>& out,
                     std::string* badItem = nullptr);

}  // namespace qv::nurbs
