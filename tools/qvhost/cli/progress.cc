// SPDX-License-Identifier: Apache-2.0
// Progress: the bar, redrawn in place with a carriage return.
#include "tools/qvhost/cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace qv::qvhost {

Progress::Progress(std::string label, std::int64_t total)
    : label_(std::move(label)),
      total_(total > 0 ? total : 1),
      enabled_(isatty(2) == 1),
      start_(std::chrono::steady_clock::now()),
      shownAt_(start_) {}

Progress::~Progress() { Done(); }

void Progress::Done() {
  if (enabled_ && shownPercent_ >= 0) std::fputs("\n", stderr);
  enabled_ = false;
}

void Progress::Break() {
  if (enabled_ && shownPercent_ >= 0) std::fputs("\n", stderr);
  shownPercent_ = -1;
}

void Progress::Update(std::int64_t done) {
  if (!enabled_) return;
  const int percent =
      static_cast<int>(100 * static_cast<double>(done) / static_cast<double>(total_));
  const auto now = std::chrono::steady_clock::now();
  if (percent == shownPercent_ && now - shownAt_ < std::chrono::milliseconds(500)) return;
  shownPercent_ = percent;
  shownAt_ = now;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < percent * kWidth / 100 ? '#' : '.';
  bar[kWidth] = '\0';
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double left =
      done > 0 ? seconds * static_cast<double>(total_ - done) / static_cast<double>(done) : 0.0;
  std::fprintf(stderr, "\r%s [%s] %3d%% (%lld/%lld) %.0f s, about %.0f s left ", label_.c_str(),
               bar, percent, static_cast<long long>(done), static_cast<long long>(total_), seconds,
               left);
  std::fflush(stderr);
}

}  // namespace qv::qvhost
