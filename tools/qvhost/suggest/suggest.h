// SPDX-License-Identifier: Apache-2.0
// The nearest known name to a mistyped one, by edit distance, when it is close: "did you mean
// ...?".
//
// The distance is the optimal string alignment distance (inserting,
// deleting or replacing a character, or swapping two neighbours, each
// costs 1), with ASCII letters compared without regard to case, so that a
// name typed in the wrong case is always offered. A known name is close to
// what was typed when their distance is at most a third of the typed
// length (at least 1); a single character is offered only a name that
// differs from it in case alone, since every short name is within one edit
// of it. Uses the standard library and {fmt} only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::qvhost::suggest {

// The edit distance between `a` and `b` as described above.
int EditDistance(std::string_view a, std::string_view b);

// The known names nearest to `typed` among those close to it, in the order
// of `known` (several when they are equally near, each once); empty when
// none is close or `typed` is itself known.
std::vector<std::string> Nearest(std::string_view typed, const std::vector<std::string>& known);

// "did you mean \"run\"?" or "did you mean \"a\" or \"b\"?", each name
// quoted with escapes as every qvhost message quotes names; empty when
// Nearest has nothing.
std::string DidYouMean(std::string_view typed, const std::vector<std::string>& known);
// The same question about names chosen otherwise (empty for none).
std::string DidYouMean(std::vector<std::string> nearest);

}  // namespace qv::qvhost::suggest
