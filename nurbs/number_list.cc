// SPDX-License-Identifier: Apache-2.0
// ParseNumberList: locale-independent reading of number lists.
#include "nurbs/number_list.h"

#include <charconv>
#include <system_error>

namespace qv::nurbs {

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';';
}

}  // namespace

bool ParseNumberList(std::string_view text, std::vector<double>& out, std::string* badItem) {
  out.clear();
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    while (p != end && IsSeparator(*p)) ++p;
    // Separators are skipped before this test, so "1, 2; " ends here with two values, and blank
    // text with none.
    if (p == end) return true;
    // from_chars takes a '-' but not a '+'.
    if (*p == '+' && p + 1 != end && *(p + 1) != '-') ++p;
    // A '+' still at p, as in "+-5" or a lone "+", makes from_chars fail.
    double value = 0.0;
    const auto [next, error] = std::from_chars(p, end, value);
    // from_chars stops at the first character it cannot use: "1.5x" yields 1.5 with next at 'x',
    // so the separator test rejects it. "1e999" fails as out of range.
    if (error != std::errc() || (next != end && !IsSeparator(*next))) {
      if (badItem != nullptr) {
        const char* itemEnd = p;
        while (itemEnd != end && !IsSeparator(*itemEnd)) ++itemEnd;
        badItem->assign(p, itemEnd);
      }
      return false;
    }
    out.push_back(value);
    p = next;
  }
}

}  // namespace qv::nurbs
