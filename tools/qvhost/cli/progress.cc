// Progress: the bar, redrawn in place with a carriage return.
#include "tools/qvhost/cli/progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(std::string label, int total)
    : label_(std::move(label)), total_(total > 0 ? total : 1), enabled_(isatty(2) == 1) {}

Progress::~Progress() {
  if (enabled_ && shownPercent_ >= 0) std::fputs("\n", stderr);
}

void Progress::Break() {
  if (enabled_ && shownPercent_ >= 0) std::fputs("\n", stderr);
  shownPercent_ = -1;
}

void Progress::Update(int done) {
  if (!enabled_) return;
  const int percent = static_cast<int>(100LL * done / total_);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < percent * kWidth / 100 ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %3d%% (%d/%d)", label_.c_str(), bar, percent, done, total_);
  std::fflush(stderr);
}
