// SPDX-License-Identifier: Apache-2.0
// watch: a scene run again, its output set replaced whole, each time its file changes.
#include <fmt/format.h>

#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/reporter.h"
#include "tools/qvhost/files/file_watch.h"

namespace qv::qvhost::commands {

namespace {

// How often a wait looks at the listener's StopStatus, milliseconds: a
// signal interrupts the wait at once; a front end's own stop waits this long.
constexpr int kStopPollMs = 250;

void WatchScene(const WatchOptions& o, WatchListener& listener, Reporter& report,
                WatchResult& result) {
  // 1. The watch begins before the first run, so that an edit made while
  // it runs is seen after it.
  FileWatch watch;
  std::string error;
  if (!watch.Add(o.run.scenePath, &error)) return report.Fail(kFailed, error);
  report.Note(fmt::format("watching {:?}: it runs again whenever it changes (Ctrl-C ends)",
                          o.run.scenePath));
  for (;;) {
    // 2. A run, replacing the set whole or leaving it as it was.
    const RunResult run = Run(o.run, &listener);
    ++result.runs;
    if (run.status == kDone) ++result.goodRuns;
    listener.OnRun(run);
    if (const int stop = listener.StopStatus(); stop != 0) return report.Stop(stop);
    if (run.status != kDone) {
      report.Note(
          fmt::format("the output set is as it was; waiting for {:?} to change", o.run.scenePath));
    }
    // 3. The next change, or a stop.
    for (;;) {
      const FileWatch::Event event = watch.Wait(kStopPollMs, o.settleMs, &error);
      if (const int stop = listener.StopStatus(); stop != 0) return report.Stop(stop);
      if (event == FileWatch::Event::kFailed) return report.Fail(kFailed, error);
      if (event == FileWatch::Event::kChanged) break;
    }
    report.Note(fmt::format("{:?} changed: running it again", o.run.scenePath));
  }
}

}  // namespace

WatchResult Watch(const WatchOptions& options, WatchListener* listener) {
  WatchResult result;
  WatchListener silent;
  WatchListener& audience = listener != nullptr ? *listener : silent;
  Reporter report(result, &audience);
  Guarded(report, [&] { WatchScene(options, audience, report, result); });
  return result;
}

}  // namespace qv::qvhost::commands
