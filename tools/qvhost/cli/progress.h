// SPDX-License-Identifier: Apache-2.0
// Progress: how far a run or a join has got, as a bar redrawn on a terminal or as a line every
// few seconds in a log, with the count, the rate and the time left; uses the C library only.
//
// The count is of frames (done/total) and ends at total/total. The rate and
// the time left come from the last ten seconds or so, not from the start,
// so that a run whose frames grow slower (a follower in position mode past
// 100 s) or faster is told the truth soon. Every line ends with the end: a
// last line says how it ended and how long it took, whatever mode.
//
// The clock and the writer are given, so that tests drive it with a fake
// clock and read what it wrote; the program gives the steady clock and
// stderr.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace qv::qvhost {

enum class ProgressMode {
  kAuto,   // a bar when stderr is a terminal, lines otherwise
  kBar,    // one line redrawn in place (carriage return)
  kLines,  // a line every few seconds, for a pipe or a log (a job array's output)
  kNone,   // nothing, not even the last line
};

// "auto", "bar", "lines", "none"; false for anything else.
bool ParseProgressMode(std::string_view text, ProgressMode* mode);
// kAuto made kBar or kLines by whether stderr is a terminal.
ProgressMode ResolveProgressMode(ProgressMode mode);

class Progress {
 public:
  // Seconds on a monotonic clock.
  using Clock = std::function<double()>;
  using Writer = std::function<void(std::string_view)>;
  // A line a log gets at most this often (seconds), and a bar's redraw.
  static constexpr double kLineSeconds = 5.0;
  static constexpr double kBarSeconds = 0.2;
  // The rate is measured over about this many seconds.
  static constexpr double kRateWindowSeconds = 10.0;

  // `total` frames; `label` opens every line ("qvhost: orbit.json").
  // `mode` is resolved (not kAuto). Without a clock or a writer: the steady
  // clock and stderr.
  Progress(std::string label, std::int64_t total, ProgressMode mode, Clock clock = {},
           Writer writer = {});
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` frames are complete (never fewer than before).
  void Update(std::int64_t done);
  // A message is about to follow: a bar's line is ended first; the next
  // Update draws it again.
  void Break();
  // The last line, once: the count, how it ended (`how`: "done",
  // "stopped", "failed"), the time taken and the rate over the whole.
  void End(std::string_view how);

  // Frames a second over the last window (0 before any time has passed).
  double RecentRate() const;

 private:
  std::string Line(bool last, std::string_view how) const;

  std::string label_;
  std::int64_t total_;
  ProgressMode mode_;
  Clock clock_;
  Writer writer_;
  double start_ = 0.0;
  double shownAt_ = 0.0;
  double now_ = 0.0;  // at the last Update or End
  std::int64_t done_ = 0;
  bool drawn_ = false;  // a bar's line is open
  bool ended_ = false;
  // (seconds, done) samples of the last window, oldest first.
  std::deque<std::pair<double, std::int64_t>> samples_;
};

// "42 s", "3 min 07 s", "2 h 05 min".
std::string DurationText(double seconds);

}  // namespace qv::qvhost
