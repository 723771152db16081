// SPDX-License-Identifier: Apache-2.0
// Progress: the bar and the log lines, the recent rate, the last line.
#include "tools/qvhost/cli/progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace qv::qvhost {

namespace {

// steady_clock does not jump when the wall clock is set, so elapsed times cannot go negative. Its
// epoch is arbitrary, so only differences between two readings mean anything.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The length is passed because a string_view need not end in a null.
void ToStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string RateText(double perSecond) {
  return perSecond >= 10.0 ? fmt::format("{:.0f}", perSecond) : fmt::format("{:.1f}", perSecond);
}

}  // namespace

bool ParseProgressMode(std::string_view text, ProgressMode* mode) {
  if (text == "auto") {
    *mode = ProgressMode::kAuto;
  } else if (text == "bar") {
    *mode = ProgressMode::kBar;
  } else if (text == "lines") {
    *mode = ProgressMode::kLines;
  } else if (text == "none") {
    *mode = ProgressMode::kNone;
  } else {
    // *mode keeps its old value here.
    return false;
  }
  return true;
}

// Any mode but kAuto passes through without a look at the terminal.
ProgressMode ResolveProgressMode(ProgressMode mode) {
  if (mode != ProgressMode::kAuto) return mode;
  return isatty(2) == 1 ? ProgressMode::kBar : ProgressMode::kLines;
}

// Rounds to whole seconds before choosing the form, so 59.6 gives "1 min 00 s". From an hour on
// the seconds are dropped: 7530 gives "2 h 05 min". The negated test also catches NaN.
std::string DurationText(double seconds) {
  if (!(seconds >= 0.0) || !std::isfinite(seconds)) return "?";
  const auto s = static_cast<long long>(std::llround(seconds));
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} min {:02} s", s / 60, s % 60);
  return fmt::format("{} h {:02} min", s / 3600, s % 3600 / 60);
}

Progress::Progress(std::string label, std::int64_t total, ProgressMode mode, Clock clock,
                   Writer writer)
    : label_(std::move(label)),
      total_(total > 0 ? total : 0),
      mode_(mode),
      clock_(clock ? std::move(clock) : Clock(SteadySeconds)),
      writer_(writer ? std::move(writer) : Writer(ToStderr)) {
  start_ = clock_();
  shownAt_ = start_;
  now_ = start_;
  // This first sample keeps samples_ from ever being empty, which RecentRate and Update rely on
  // when they read its front and back.
  samples_.emplace_back(start_, 0);
}

// Measures from the oldest sample kept to the last Update or End. With (2 s, 40 frames) in front
// and 140 frames at 12 s it gives 100 / 10 = 10 a second.
double Progress::RecentRate() const {
  const auto& [t0, d0] = samples_.front();
  return now_ > t0 ? static_cast<double>(done_ - d0) / (now_ - t0) : 0.0;
}

std::string Progress::Line(bool last, std::string_view how) const {
  const double percent =
      total_ > 0 ? 100.0 * static_cast<double>(done_) / static_cast<double>(total_) : 100.0;
  // Whole percents, 100 only at the end.
  const int shownPercent = done_ >= total_ ? 100 : std::min(99, static_cast<int>(percent));
  const double elapsed = now_ - start_;
  std::string count = fmt::format("{}/{} frames ({}%)", done_, total_, shownPercent);
  if (last) {
    // The last line averages over the whole run, not over the window.
    const double rate = elapsed > 0.0 ? static_cast<double>(done_) / elapsed : 0.0;
    return fmt::format("{}: {}, {} in {}, {} frames/s", label_, count, how, DurationText(elapsed),
                       RateText(rate));
  }
  const double rate = RecentRate();
  const std::string left =
      rate > 0.0 ? "about " + DurationText(static_cast<double>(total_ - done_) / rate) + " left"
                 : "time left not known yet";
  if (mode_ == ProgressMode::kBar) {
    constexpr int kWidth = 24;
    std::string bar(kWidth, '.');
    // Integer division rounds down: 50% fills 12 of the 24 cells, 99% fills 23, so the last cell
    // fills only at 100%.
    for (int i = 0; i < kWidth && i < shownPercent * kWidth / 100; ++i) bar[i] = '#';
    return fmt::format("{} [{}] {}, {} frames/s, {}", label_, bar, count, RateText(rate), left);
  }
  return fmt::format("{}: {}, {} frames/s, {}", label_, count, RateText(rate), left);
}

void Progress::Update(std::int64_t done) {
  if (ended_ || mode_ == ProgressMode::kNone) return;
  // The count never falls and never passes the total: with 4 of 10 done, an Update of 2 leaves 4
  // and one of 12 gives 10.
  done_ = std::min(std::max(done, done_), total_);
  const double now = clock_();
  now_ = now;
  // The window: a sample at most every tenth of it, none older than it
  // but the one that opens it.
  if (now - samples_.back().first >= kRateWindowSeconds / 10.0) {
    samples_.emplace_back(now, done_);
    // Drops the front only while the sample after it is already a full window old. With a sample
    // each second, at 11 s the one from 0 goes and the one from 1 stays, so the rate still spans
    // ten seconds.
    while (samples_.size() > 2 && now - samples_[1].first >= kRateWindowSeconds) {
      samples_.pop_front();
    }
  }
  const double every = mode_ == ProgressMode::kBar ? kBarSeconds : kLineSeconds;
  // A bar that is not on screen, at the start or after Break, is drawn without waiting. Log lines
  // wait out the interval even the first time, as shownAt_ starts at the start time.
  if (now - shownAt_ < every && !(mode_ == ProgressMode::kBar && !drawn_)) return;
  shownAt_ = now;
  if (mode_ == ProgressMode::kBar) {
    // Padded, so that a shorter line covers a longer one.
    writer_(fmt::format("\r{:<100} ", Line(false, {})));
    drawn_ = true;
  } else {
    writer_(Line(false, {}) + "\n");
  }
}

void Progress::Break() {
  // drawn_ is set only in bar mode, so in the other modes this writes nothing.
  if (drawn_) writer_("\n");
  drawn_ = false;
}

void Progress::End(std::string_view how) {
  if (ended_ || mode_ == ProgressMode::kNone) return;
  // Makes later calls of Update and End do nothing.
  ended_ = true;
  now_ = clock_();
  if (mode_ == ProgressMode::kBar) {
    writer_(fmt::format("\r{:<100} \n", Line(true, how)));
  } else {
    writer_(Line(true, how) + "\n");
  }
  drawn_ = false;
}

}  // namespace qv::qvhost
