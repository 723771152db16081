// SPDX-License-Identifier: Apache-2.0
// The progress lines driven by a fake clock: the log line's form and pace, the counter's end,
// the time left from the recent rate, the bar redrawn in place, and the last line.
#include "tools/qvhost/cli/progress.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace qv::qvhost {

namespace {

// A progress over a fake clock, keeping what it writes.
struct Driven {
  // Tenths of a second from any start (only differences count), so that
  // whole seconds are exact.
  std::int64_t ticks = 1000;
  std::string written;
  Progress progress;

  Driven(std::int64_t total, ProgressMode mode)
      : progress(
            "qvhost: scene.json", total, mode, [this] { return static_cast<double>(ticks) / 10.0; },
            [this](std::string_view text) { written += text; }) {}

  // `frames` more at `perSecond`, an update every tenth of a second.
  void Run(std::int64_t* done, std::int64_t frames, double perSecond) {
    const std::int64_t step = static_cast<std::int64_t>(perSecond / 10);
    for (std::int64_t k = 0; k < frames; k += step) {
      ++ticks;
      *done += step;
      progress.Update(*done);
    }
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < written.size()) {
      const std::size_t nl = written.find('\n', start);
      lines.push_back(written.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return lines;
  }
};

// In a log: a line every five seconds with the count, the percent, the
// rate and the time left, then the last line at total/total.
TEST(Progress, LogLinesComeEveryFewSecondsAndEndAtTheTotal) {
  Driven d(2000, ProgressMode::kLines);
  std::int64_t done = 0;
  d.Run(&done, 2000, 100);  // 20 s
  d.progress.End("done");
  const std::vector<std::string> lines = d.Lines();
  ASSERT_EQ(lines.size(), 5u) << d.written;  // at 5, 10, 15 and 20 s, and the last
  EXPECT_EQ(lines[0], "qvhost: scene.json: 500/2000 frames (25%), 100 frames/s, about 15 s left");
  EXPECT_EQ(lines[2], "qvhost: scene.json: 1500/2000 frames (75%), 100 frames/s, about 5 s left");
  EXPECT_EQ(lines[4], "qvhost: scene.json: 2000/2000 frames (100%), done in 20 s, 100 frames/s");
  // Nothing redrawn in place in a log.
  EXPECT_EQ(d.written.find('\r'), std::string::npos);
}

// The count never passes the total, shows 100% only at the end, and the
// last line comes once, however the command ended.
TEST(Progress, TheCounterEndsAtTheTotalAndTheLastLineComesOnce) {
  struct Case {
    const char* name;
    std::int64_t total;
    std::int64_t reached;
    const char* how;
    const char* last;
  } cases[] = {
      {"all frames", 200000, 200000, "done", "200000/200000 frames (100%), done"},
      {"one frame short", 200000, 199999, "stopped", "199999/200000 frames (99%), stopped"},
      {"told more than the total", 10, 11, "done", "10/10 frames (100%), done"},
      {"failed before any", 5, 0, "failed", "0/5 frames (0%), failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driven d(c.total, ProgressMode::kLines);
    d.ticks += 10;
    d.progress.Update(c.reached);
    d.progress.End(c.how);
    d.progress.End(c.how);
    const std::vector<std::string> lines = d.Lines();
    ASSERT_EQ(lines.size(), 1u) << d.written;
    EXPECT_NE(lines[0].find(c.last), std::string::npos) << lines[0];
  }
}

// A run that speeds up tenfold: after the window has passed, the time left
// is the recent rate's, not the average since the start.
TEST(Progress, TheTimeLeftComesFromTheRecentRate) {
  Driven d(20000, ProgressMode::kLines);
  std::int64_t done = 0;
  d.Run(&done, 1000, 100);    // 10 s at 100 frames/s
  d.Run(&done, 15000, 1000);  // 15 s at 1000 frames/s
  EXPECT_EQ(d.progress.RecentRate(), 1000.0);
  const std::vector<std::string> lines = d.Lines();
  ASSERT_EQ(lines.size(), 5u) << d.written;
  // At 25 s: 16,000 done, 4,000 left at 1,000 a second (the average, 640
  // a second, would say 6 s).
  EXPECT_EQ(lines.back(),
            "qvhost: scene.json: 16000/20000 frames (80%), 1000 frames/s, about 4 s left");
}

// On a terminal: one line redrawn with carriage returns, ended before a
// message and drawn again after; nothing at all with none.
TEST(Progress, TheBarIsRedrawnInPlaceAndBreaksForMessages) {
  Driven bar(100, ProgressMode::kBar);
  std::int64_t done = 0;
  bar.Run(&done, 50, 50);  // 1 s
  bar.progress.Break();
  const std::size_t broken = bar.written.size();
  EXPECT_EQ(bar.written.back(), '\n');
  bar.Run(&done, 50, 50);
  bar.progress.End("done");
  EXPECT_GT(std::count(bar.written.begin(), bar.written.end(), '\r'), 3);
  EXPECT_NE(bar.written.find("[######..................] 25/100 frames (25%)"), std::string::npos)
      << bar.written;
  EXPECT_EQ(bar.written.substr(broken, 1), "\r");
  EXPECT_NE(bar.written.find("100/100 frames (100%), done in 2 s"), std::string::npos);
  EXPECT_EQ(bar.written.back(), '\n');

  Driven none(100, ProgressMode::kNone);
  done = 0;
  none.Run(&done, 100, 50);
  none.progress.End("done");
  EXPECT_EQ(none.written, "");
}

TEST(Progress, ModesAndDurationsReadAsWritten) {
  ProgressMode mode = ProgressMode::kNone;
  EXPECT_TRUE(ParseProgressMode("lines", &mode));
  EXPECT_EQ(mode, ProgressMode::kLines);
  EXPECT_FALSE(ParseProgressMode("line", &mode));
  EXPECT_EQ(mode, ProgressMode::kLines);
  EXPECT_EQ(DurationText(59.4), "59 s");
  EXPECT_EQ(DurationText(187), "3 min 07 s");
  EXPECT_EQ(DurationText(7500), "2 h 05 min");
}

}  // namespace

}  // namespace qv::qvhost
