// SPDX-License-Identifier: Apache-2.0
// "Did you mean ...?": the optimal string alignment distance and the nearest close names.
#include "tools/qvhost/suggest/suggest.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>

namespace qv::qvhost::suggest {

namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The largest distance at which a known name is offered for `typed`.
int Bound(std::string_view typed) {
  if (typed.size() < 2) return 0;
  return std::max(1, static_cast<int>(typed.size() / 3));
}

}  // namespace

int EditDistance(std::string_view a, std::string_view b) {
  // d[i][j]: the distance between a's first i and b's first j characters,
  // three rows kept (the swap looks two back):
  //   d[i][j] = min(d[i-1][j] + 1, d[i][j-1] + 1, d[i-1][j-1] + (a[i-1] != b[j-1]),
  //                 d[i-2][j-2] + 1 when a[i-1] = b[j-2] and a[i-2] = b[j-1]).
  const std::size_t n = b.size();
  std::vector<int> before(n + 1);
  std::vector<int> previous(n + 1);
  std::vector<int> current(n + 1);
  for (std::size_t j = 0; j <= n; ++j) previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const bool same = Folded(a[i - 1]) == Folded(b[j - 1]);
      int d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
          Folded(a[i - 2]) == Folded(b[j - 1])) {
        d = std::min(d, before[j - 2] + 1);
      }
      current[j] = d;
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[n];
}

std::vector<std::string> Nearest(std::string_view typed, const std::vector<std::string>& known) {
  std::vector<std::string> nearest;
  if (std::find(known.begin(), known.end(), typed) != known.end()) return nearest;
  int best = std::numeric_limits<int>::max();
  const int bound = Bound(typed);
  for (const std::string& name : known) {
    const int d = EditDistance(typed, name);
    if (d > bound || d > best) continue;
    if (d < best) {
      best = d;
      nearest.clear();
    }
    if (std::find(nearest.begin(), nearest.end(), name) == nearest.end()) nearest.push_back(name);
  }
  return nearest;
}

std::string DidYouMean(std::string_view typed, const std::vector<std::string>& known) {
  return DidYouMean(Nearest(typed, known));
}

std::string DidYouMean(std::vector<std::string> nearest) {
  if (nearest.empty()) return {};
  if (nearest.size() == 1) return fmt::format("did you mean {:?}?", nearest[0]);
  const std::string last = nearest.back();
  nearest.pop_back();
  return fmt::format("did you mean {:?} or {:?}?", fmt::join(nearest, ", "), last);
}

}  // namespace qv::qvhost::suggest
