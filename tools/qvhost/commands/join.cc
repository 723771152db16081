// SPDX-License-Identifier: Apache-2.0
// join: the parts of a split run checked to make one whole, and the whole run's set written from
// them, each output by its own join (export/part_join.h), as an output set swapped in whole.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/part.h"
#include "tools/qvhost/commands/reporter.h"
#include "tools/qvhost/export/part_join.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/files/input_file.h"
#include "tools/qvhost/files/output_set.h"

namespace qv::qvhost::commands {

namespace {

using nlohmann::json;

std::string PreviewName(std::int64_t frame) { return fmt::format("preview_{:04}.png", frame); }

// ---- the previews: whole files, each the part's that drew it ---------------

JoinStatus ReadPreviewFrames(const PartView& part, std::vector<std::int64_t>* frames,
                             std::string* error) {
  const json& r = *part.Record;
  if (!r.is_object() || !r.contains("frames") || !r["frames"].is_array()) {
    *error =
        fmt::format("{:?}: part.json's record of the previews is not qvhost's", part.Directory);
    return JoinStatus::kRefused;
  }
  for (const json& f : r["frames"]) {
    if (!f.is_number_integer() || f.get<std::int64_t>() < part.First ||
        f.get<std::int64_t>() > part.Last) {
      *error = fmt::format("{:?}: part.json names a preview outside its frames", part.Directory);
      return JoinStatus::kRefused;
    }
    frames->push_back(f.get<std::int64_t>());
  }
  return JoinStatus::kDone;
}

JoinStatus CheckPreviews(const std::vector<PartView>& parts, std::string* error) {
  for (const PartView& part : parts) {
    std::vector<std::int64_t> frames;
    if (JoinStatus s = ReadPreviewFrames(part, &frames, error); s != JoinStatus::kDone) return s;
  }
  return JoinStatus::kDone;
}

std::uint64_t PreviewBytes(const std::vector<PartView>& parts) {
  std::uint64_t bytes = 0;
  for (const PartView& part : parts) {
    std::vector<std::int64_t> frames;
    std::string ignored;
    ReadPreviewFrames(part, &frames, &ignored);
    for (std::int64_t frame : frames) {
      std::error_code ec;
      bytes += std::filesystem::file_size(part.Directory + "/" + PreviewName(frame), ec);
    }
  }
  return bytes;
}

JoinStatus JoinPreviews(const std::vector<PartView>& parts, const std::string& directory,
                        JoinSteps& steps, std::string* error) {
  std::uint64_t taken = 0;
  for (const PartView& part : parts) {
    std::vector<std::int64_t> frames;
    if (JoinStatus s = ReadPreviewFrames(part, &frames, error); s != JoinStatus::kDone) return s;
    for (std::int64_t frame : frames) {
      if (steps.Stop()) return JoinStatus::kStopped;
      InputFile in;
      if (in.Open(part.Directory + "/" + PreviewName(frame), error) != InputFile::Status::kOk) {
        return JoinStatus::kFailed;
      }
      OutputFile out;
      if (!out.Create(directory + "/" + PreviewName(frame), error) ||
          CopyRange(in, 0, out, 0, in.Size(), error) != CopyStatus::kDone || !out.Finish(error)) {
        return JoinStatus::kFailed;
      }
      taken += in.Size();
      steps.Progress(taken);
    }
  }
  return JoinStatus::kDone;
}

const OutputJoin kPreviewsJoin = {"previews", CheckPreviews, PreviewBytes, JoinPreviews};

// Every output a set may hold, each joined by its own entry; a set holds
// those its run was asked for (--outputs), the same in every part.
const OutputJoin* const kOutputs[] = {&kTracksCsvJoin, &kGltfJoin, &kCzmlJoin, &kKmlJoin,
                                      &kPreviewsJoin};

// ---- the parts ---------------------------------------------------------------

struct Part {
  std::string directory;
  // Held apart, so that moving a part throws nothing.
  std::unique_ptr<json> manifest = std::make_unique<json>();
  FrameSpan frames;
  FrameSpan whole;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

bool ReadRange(const json& j, FrameSpan* range) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number_integer() || !j[1].is_number_integer()) {
    return false;
  }
  range->First = j[0].get<std::int64_t>();
  range->Last = j[1].get<std::int64_t>();
  return range->First <= range->Last;
}

bool ReadPart(const std::string& directory, Part* part, std::string* error) {
  part->directory = directory;
  struct stat st;
  if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = fmt::format("{:?}: not a directory", directory);
    return false;
  }
  part->device = static_cast<std::uint64_t>(st.st_dev);
  part->inode = static_cast<std::uint64_t>(st.st_ino);
  if (!ReadPartJson(directory, part->manifest.get(), error)) return false;
  const json& m = *part->manifest;
  if (!m.contains("frames") || !ReadRange(m["frames"], &part->frames) || !m.contains("scene") ||
      !m["scene"].is_object() || !m["scene"].contains("frames") ||
      !ReadRange(m["scene"]["frames"], &part->whole) || part->frames.First < part->whole.First ||
      part->frames.Last > part->whole.Last || !m.contains("files") || !m["files"].is_object() ||
      !m.contains("outputs") || !m["outputs"].is_object()) {
    *error = fmt::format("{:?}: part.json is not qvhost's (its frames, scene, files or outputs)",
                         directory);
    return false;
  }
  return true;
}

// What tells two parts' wholes apart, in the words of the message.
bool SameWhole(const Part& a, const Part& b, std::string* error) {
  const json& m = *a.manifest;
  const json& n = *b.manifest;
  auto differs = [&](const std::string& what) {
    *error = fmt::format(
        "{:?}: {} {:?}'s; parts of one whole are run alike, so join does not "
        "put these together",
        b.directory, what, a.directory);
    return false;
  };
  if (m.value("scene", json::object()).value("sha256", "") !=
      n.value("scene", json::object()).value("sha256", "")) {
    return differs("is of another scene than");
  }
  if (m.value("qvhost", "") != n.value("qvhost", "")) {
    return differs(fmt::format("was run by qvhost {}, not {} as", n.value("qvhost", "?"),
                               m.value("qvhost", "?")));
  }
  if (m.value("modules", json()) != n.value("modules", json())) {
    return differs("was run with other modules (or module versions) than");
  }
  if (a.whole.First != b.whole.First || a.whole.Last != b.whole.Last) {
    return differs(fmt::format("is of frames {}-{} of the scene, not {}-{} as", b.whole.First,
                               b.whole.Last, a.whole.First, a.whole.Last));
  }
  const json options = m.value("options", json::object());
  const json others = n.value("options", json::object());
  for (const auto& [key, value] : options.items()) {
    if (!others.contains(key) || others[key] != value) {
      return differs(fmt::format("was run with other options ({} {}) than", key,
                                 others.value(key, json()).dump()));
    }
  }
  if (others.size() != options.size()) return differs("was run with other options than");
  return true;
}

// The frames of `whole` that no part holds and those that two hold, with
// the parts named; empty when they tile it.
std::string Coverage(const std::vector<Part>& parts, const FrameSpan& whole) {
  std::vector<std::string> problems;
  std::int64_t next = whole.First;  // the first frame not yet held
  const Part* holder = nullptr;     // the part holding next - 1
  for (const Part& part : parts) {
    if (part.frames.First > next) {
      problems.push_back(
          fmt::format("frames {}-{} are in no part given", next, part.frames.First - 1));
    } else if (part.frames.First < next && holder != nullptr) {
      problems.push_back(fmt::format("frames {}-{} are in both {:?} and {:?}", part.frames.First,
                                     std::min(next - 1, part.frames.Last), holder->directory,
                                     part.directory));
    }
    if (part.frames.Last + 1 > next) {
      next = part.frames.Last + 1;
      holder = &part;
    }
  }
  if (next <= whole.Last) {
    problems.push_back(fmt::format("frames {}-{} are in no part given", next, whole.Last));
  }
  std::string text;
  for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
  return text;
}

// Every file part.json names is there, a file (no link), of its size.
bool CheckFiles(const Part& part, std::string* error) {
  for (const auto& [name, bytes] : (*part.manifest)["files"].items()) {
    if (name.find('/') != std::string::npos || name == "." || name == ".." ||
        !bytes.is_number_unsigned()) {
      *error = fmt::format("{:?}: part.json names a file {:?} no run writes", part.directory, name);
      return false;
    }
    InputFile file;
    if (file.Open(part.directory + "/" + name, error) != InputFile::Status::kOk) return false;
    if (file.Size() != bytes.get<std::uint64_t>()) {
      *error = fmt::format(
          "{:?}: {} bytes, where the run wrote {}: cut short or changed since; run the part again",
          file.Path(), file.Size(), bytes.get<std::uint64_t>());
      return false;
    }
  }
  return true;
}

// One output's join on a thread of its own: what it has taken in so far
// and whether to stop, read and set by the command's thread (the listener
// is called there only).
class OutputSteps final : public JoinSteps {
 public:
  explicit OutputSteps(const std::atomic<bool>& stop) : stop_(stop) {}
  void Progress(std::uint64_t bytes) override { bytes_.store(bytes); }
  bool Stop() override { return stop_.load(); }
  std::uint64_t Bytes() const { return bytes_.load(); }

 private:
  const std::atomic<bool>& stop_;
  std::atomic<std::uint64_t> bytes_{0};
};

struct OutputJob {
  const OutputJoin* output = nullptr;
  std::vector<PartView> views;
  std::unique_ptr<OutputSteps> steps;
  JoinStatus status = JoinStatus::kDone;
  std::string error;
  std::atomic<bool> done{false};
};

// Runs every output's join at once, each on a thread of its own: they
// write files of their own, so the copies (and on a disk, the writeback)
// go on side by side. The command's thread tells the listener the frames
// done (in proportion to the bytes taken in) and asks it whether to stop
// every tenth of a second. Returns the stop status asked for, or 0.
int JoinAll(std::vector<std::unique_ptr<OutputJob>>& jobs, const std::string& directory,
            Listener& listener, std::int64_t frames, std::int64_t* framesDone) {
  std::uint64_t total = 0;
  for (auto& job : jobs) total += job->output->Bytes(job->views);
  total = std::max<std::uint64_t>(total, 1);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Whatever the listener throws, the threads are stopped and joined first.
  struct Joiner {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~Joiner() {
      stop.store(true);
      for (std::thread& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  } joiner{stop, threads};
  for (auto& job : jobs) {
    job->steps = std::make_unique<OutputSteps>(stop);
    threads.emplace_back([&job = *job, &directory] {
      try {
        job.status = job.output->Join(job.views, directory, *job.steps, &job.error);
      } catch (const std::exception& e) {
        job.status = JoinStatus::kFailed;
        job.error = e.what();
      }
      job.done.store(true);
    });
  }
  int stopStatus = 0;
  auto progress = [&] {
    std::uint64_t taken = 0;
    for (auto& job : jobs) taken += job->steps->Bytes();
    const double share = static_cast<double>(taken) / static_cast<double>(total);
    *framesDone = std::min(frames, static_cast<std::int64_t>(share * static_cast<double>(frames)));
    listener.OnProgress(*framesDone);
  };
  for (;;) {
    const bool all = std::all_of(jobs.begin(), jobs.end(), [](auto& j) { return j->done.load(); });
    progress();
    if (stopStatus == 0) stopStatus = listener.StopStatus();
    if (stopStatus != 0) stop.store(true);
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return stopStatus;
}

void JoinParts(const JoinOptions& o, Reporter& report, JoinResult& result) {
  // 1. The parts, each a directory with its part.json.
  if (o.parts.empty()) return report.Fail(kBadInput, "join: give the parts' directories");
  if (o.outDir.empty()) return report.Fail(kBadInput, "join: give the set to write (--out DIR)");
  std::vector<Part> parts(o.parts.size());
  std::string error;
  for (std::size_t p = 0; p < o.parts.size(); ++p) {
    if (!ReadPart(o.parts[p], &parts[p], &error)) return report.Fail(kBadInput, error);
    for (std::size_t q = 0; q < p; ++q) {
      if (parts[q].device == parts[p].device && parts[q].inode == parts[p].inode) {
        return report.Fail(kBadInput, fmt::format("{:?} and {:?} are one directory, given twice",
                                                  parts[q].directory, parts[p].directory));
      }
    }
    if (p > 0 && !SameWhole(parts[0], parts[p], &error)) return report.Fail(kBadInput, error);
  }
  // The set replaces --out: none of the parts may be it.
  struct stat out;
  if (stat(o.outDir.c_str(), &out) == 0) {
    for (const Part& part : parts) {
      if (part.device == static_cast<std::uint64_t>(out.st_dev) &&
          part.inode == static_cast<std::uint64_t>(out.st_ino)) {
        return report.Fail(kBadInput,
                           fmt::format("--out {:?} is the part {:?}, which the joined set would "
                                       "replace; give another directory",
                                       o.outDir, part.directory));
      }
    }
  }

  // 2. In frame order, covering the scene's frames once each.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const Part& a, const Part& b) { return a.frames.First < b.frames.First; });
  const FrameSpan whole = parts[0].whole;
  if (std::string gaps = Coverage(parts, whole); !gaps.empty()) {
    return report.Fail(kBadInput, fmt::format("the parts do not cover frames {}-{} once each: {}",
                                              whole.First, whole.Last, gaps));
  }

  // 3. Every file as the run wrote it, and every output's records agreeing.
  for (const Part& part : parts) {
    if (!CheckFiles(part, &error)) return report.Fail(kBadInput, error);
  }
  std::vector<std::unique_ptr<OutputJob>> jobs;
  for (const OutputJoin* output : kOutputs) {
    if (!(*parts[0].manifest)["outputs"].contains(output->Name)) continue;
    jobs.push_back(std::make_unique<OutputJob>());
    jobs.back()->output = output;
    std::vector<PartView>& v = jobs.back()->views;
    for (const Part& part : parts) {
      const json& recorded = (*part.manifest)["outputs"];
      if (!recorded.contains(output->Name)) {
        return report.Fail(
            kBadInput, fmt::format("{:?}: part.json records no {}", part.directory, output->Name));
      }
      v.push_back({part.directory, part.frames.First, part.frames.Last, &recorded[output->Name]});
    }
    switch (output->Check(v, &error)) {
      case JoinStatus::kDone:
        break;
      case JoinStatus::kFailed:
        return report.Fail(kFailed, error);
      default:
        return report.Fail(kBadInput, error);
    }
  }

  // 4. The set, each output joined into it, swapped in at the end.
  Listener& listener = report.Audience();
  listener.OnOutputSetBegins();
  OutputSet set;
  switch (set.Begin(o.outDir, &error)) {
    case OutputSet::Status::kOk:
      break;
    case OutputSet::Status::kRefused:
      return report.Fail(kBadInput, error);
    case OutputSet::Status::kFailed:
      return report.Fail(kFailed, error);
  }
  listener.OnProgressBegin(whole.Frames());
  std::int64_t framesDone = 0;
  int stopStatus = JoinAll(jobs, set.Directory(), listener, whole.Frames(), &framesDone);
  // The first output (in the table's order) that failed says why.
  for (auto& job : jobs) {
    if (job->status == JoinStatus::kRefused) return report.Fail(kBadInput, job->error);
    if (job->status == JoinStatus::kFailed) return report.Fail(kFailed, job->error);
  }
  if (stopStatus == 0) stopStatus = listener.StopStatus();
  if (stopStatus == 0) listener.OnProgress(whole.Frames());
  if (stopStatus != 0) {
    set.Abandon();
    result.stoppedAtFrame = whole.First + framesDone;
    return report.Stop(stopStatus);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(set.Directory())) {
    // The directory's mark as a temporary goes as the set is swapped in.
    if (entry.path().filename() == kTemporaryMarker) continue;
    names.push_back(entry.path().filename().string());
  }
  if (!set.Commit(&error)) return report.Fail(kFailed, error);
  std::sort(names.begin(), names.end());
  result.firstFrame = static_cast<int>(whole.First);
  result.lastFrame = static_cast<int>(whole.Last);
  result.outDir = o.outDir;
  result.files = std::move(names);
}

}  // namespace

JoinResult Join(const JoinOptions& options, Listener* listener) {
  JoinResult result;
  Reporter report(result, listener);
  Guarded(report, [&] { JoinParts(options, report, result); });
  return result;
}

}  // namespace qv::qvhost::commands
