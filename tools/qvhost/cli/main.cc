// SPDX-License-Identifier: Apache-2.0
// qvhost: the reference host program. Loads modules, runs scene files, exports tracks, glTF and
// globe documents, draws previews, runs a scene again whenever it changes, serves a set to the
// browser, and splits a run into parts and joins them.
//
// Exit status: 0 done; 2 bad input (a usage error, an empty name, a scene
// file that does not load, is not a regular file or is larger than
// --max-scene-size, frames outside the scene, a missing --plugins
// directory, an image type qvhost does not write, a frame range or values
// the outputs cannot hold, an output directory that holds other files,
// state save cannot write), in which case nothing is written; 3 out of
// memory, what was begun removed; 1 anything else that went wrong (an
// output that could not be written, no OpenGL for previews, a summary that
// standard output cannot take); 130, 143 and 129 when stopped by SIGINT,
// SIGTERM or SIGHUP, having removed what the command had begun to write,
// and said so. view (and run --view once serving) ends with 0 on SIGINT,
// SIGTERM or SIGHUP: that is how a viewer is stopped. Every message starts
// with "qvhost: ".
//
// This file reads the command line and shows what the commands give; what
// they do is the commands library's (commands/commands.h).
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/cli/places.h"
#include "tools/qvhost/cli/terminal_listener.h"
#include "tools/qvhost/cli/view_command.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/memory_reserve.h"
#include "tools/qvhost/files/interrupt.h"
#include "tools/qvhost/suggest/suggest.h"

namespace qv::qvhost {

namespace {

using commands::kBadInput;
using commands::kFailed;

int Error(int status, const std::string& message) {
  std::cerr << "qvhost: " << message << "\n";
  return status;
}

struct Options {
  std::string pluginDir;
  std::string maxSceneSize;  // --max-scene-size as given
  bool quiet = false;
  bool verbose = false;
  std::string scenePath;
  std::string outDir;
  std::string frames;
  std::string part;
  std::string parts;                  // plan --parts
  std::vector<std::string> partDirs;  // join's
  std::string progress = "auto";
  std::string preview;
  std::string outFile;
  std::string outOption;  // -o of render and save, instead of OUT
  std::string frame;
  std::string typeName;
  // Run's files and the instant of its frame 0, the commands' defaults unless given.
  std::string outputs = commands::RunOptions().outputs;
  std::string epoch = commands::RunOptions().epoch;
  commands::ViewOptions view;
  ProgramPlaces places;
  // --max-scene-size, in bytes (read by ParseByteCount); 0: the loader's default.
  std::uint64_t maxSceneBytes = 0;

  std::string PluginPath() const { return pluginDir.empty() ? places.pluginDir : pluginDir; }
  Verbosity Level() const {
    return quiet ? Verbosity::kQuiet : verbose ? Verbosity::kVerbose : Verbosity::kNormal;
  }
  ProgressMode Progress() const {
    ProgressMode mode = ProgressMode::kAuto;
    ParseProgressMode(progress, &mode);  // checked by the parser
    return ResolveProgressMode(mode);
  }
};

// "65536", "64K", "64M", "1G" (binary multiples) into *bytes, from 1 to 2^50.
bool ParseByteCount(const std::string& text, std::uint64_t* bytes) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || rest == text.data() || value == 0) return false;
  int shift = 0;
  if (rest != end) {
    if (rest + 1 != end) return false;
    switch (*rest) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        return false;
    }
  }
  constexpr std::uint64_t kMost = std::uint64_t{1} << 50;
  if (value > (kMost >> shift)) return false;
  *bytes = value << shift;
  return true;
}

// "1 object", "2 objects".
std::string Count(std::size_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// A --plugins that names nothing is a usage error: the scene's types would
// be missing for a reason the user cannot see.
bool CheckPluginDir(const Options& o, std::string* error) {
  std::error_code ec;
  if (!o.pluginDir.empty() && !std::filesystem::exists(o.pluginDir, ec)) {
    *error = fmt::format("--plugins {}: no such file or directory", o.pluginDir);
    return false;
  }
  return true;
}

// A name given as "" is a mistake, never the default: `--out ""` would
// otherwise replace out/<scene> without saying so.
bool CheckNamed(const CLI::App* command, const char* option, const std::string& value,
                std::string* error) {
  if (command->count(option) == 0 || !value.empty()) return true;
  *error = fmt::format("{} \"\": expected a name, found an empty one", option);
  return false;
}

// What the signal handler says when it ends a command at once (before a
// run's output set is begun, or in render and save, which then leave their
// file as it was).
void SayOnStop(const std::string& what) {
  interrupt::Install();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    interrupt::SetStopMessage(
        signal, fmt::format("qvhost: stopped by {}{}\n", SignalNameOfStatus(128 + signal),
                            what.empty() ? "" : "; " + what));
  }
}

// Said by the program itself for a stop it carried out (a run between frames).
int Stopped(int status, const std::string& what) {
  return Error(status, fmt::format("stopped by {}{}", SignalNameOfStatus(status), what));
}

// Where a stopped run got to, and that its output directory `out` is as it
// was (the earlier set kept, or none made).
std::string StopWhere(const commands::RunResult& r, const std::string& out) {
  if (r.stoppedAtFrame < 0) return "; " + out + " is as it was";
  if (r.stoppedAtFrame > r.lastFrame) {
    return fmt::format(" after the last frame ({}), before the set was swapped in; {} is as it was",
                       r.lastFrame, out);
  }
  return fmt::format(" at frame {}; {} is as it was", r.stoppedAtFrame, out);
}

// Where the modules came from, before the list of them.
void PrintPluginSource(const Options& o) {
  if (!o.pluginDir.empty()) {
    std::cout << fmt::format("modules from {} (--plugins)\n", o.pluginDir);
    return;
  }
  std::string tried;
  for (const std::string& dir : o.places.pluginDirsTried) {
    tried += (tried.empty() ? "" : ", then ") + dir;
  }
  std::cout << fmt::format("modules from {} (beside the program; looked in {})\n",
                           o.places.pluginDir, tried);
}

int Info(const Options& o) {
  SayOnStop("");
  TerminalListener listener(o.Level());
  const commands::InfoResult r =
      commands::Info({.pluginPath = o.PluginPath(), .typeName = o.typeName}, &listener);
  if (r.status != 0) return r.status;
  if (!o.typeName.empty()) {
    std::cout << r.typeText;
    return 0;
  }
  PrintPluginSource(o);
  for (const ModuleInfo& m : r.modules) {
    std::cout << m.FileName;
    if (!m.VersionText.empty()) {
      std::cout << fmt::format("  {} ({:.1f})", m.VersionText, static_cast<double>(m.Version));
    }
    std::cout << "\n";
    if (!m.Path.empty()) std::cout << "  path: " << m.Path << "\n";
    // The about text may span lines; indent each.
    std::size_t start = 0;
    while (start < m.About.size()) {
      const std::size_t nl = m.About.find('\n', start);
      std::cout << "  " << m.About.substr(start, nl == std::string::npos ? nl : nl - start) << "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    for (const PlugInfo& p : m.Plugs) {
      std::cout << fmt::format("  plug 0x{:08X}  class {:3}  type {:3}  {}\n", p.PlugId,
                               p.PlugClass, p.PlugType, p.TypeName);
    }
  }
  if (!o.places.exampleDir.empty()) std::cout << "examples: " << o.places.exampleDir << "\n";
  if (!o.places.docDir.empty()) std::cout << "documentation: " << o.places.docDir << "\n";
  return 0;
}

commands::RunOptions RunOptionsOf(const Options& o) {
  return {.pluginPath = o.PluginPath(),
          .scenePath = o.scenePath,
          .maxSceneBytes = o.maxSceneBytes,
          .outDir = o.outDir,
          .frames = o.frames,
          .part = o.part,
          .preview = o.preview,
          .outputs = o.outputs,
          .epoch = o.epoch,
          .view = o.view};
}

// The one line a good run ends with, on stdout (flushed: a watch's reader
// sees each run's as it comes).
void PrintRunSummary(const std::string& scenePath, const commands::RunResult& r) {
  std::vector<std::string> written;
  if (!r.tracksPath.empty()) written.push_back(r.tracksPath);
  if (!r.gltfPath.empty()) written.push_back(r.gltfPath + " (+ scene.bin)");
  if (!r.czmlPath.empty()) written.push_back(r.czmlPath);
  if (!r.kmlPath.empty()) written.push_back(r.kmlPath);
  written.insert(written.end(), r.previewPaths.begin(), r.previewPaths.end());
  if (!r.partPath.empty()) written.push_back(r.partPath);
  std::cout << "qvhost: " << scenePath << ": frames " << r.firstFrame << "-" << r.lastFrame;
  if (r.frameStep > 1) std::cout << " every " << r.frameStep;
  std::cout << ", " << Count(r.trackedObjects, "object", "objects") << " -> "
            << (written.empty() ? std::string("nothing")
                                : fmt::format("{}", fmt::join(written, ", ")))
            << std::endl;
}

// `servedDir`, when given, receives the output set the run wrote.
int Run(const Options& o, std::string* servedDir = nullptr) {
  const commands::RunOptions options = RunOptionsOf(o);
  const std::string out = fmt::format("{:?}", commands::OutDirOf(options));
  SayOnStop(fmt::format("{} is as it was", out));
  TerminalListener listener(o.Level(), fmt::format("qvhost: {}", o.scenePath), o.Progress());
  const commands::RunResult r = commands::Run(options, &listener);
  listener.EndProgress(r.status);
  if (r.status != 0) {
    if (r.status == listener.StopStatus()) return Stopped(r.status, StopWhere(r, out));
    return r.status;
  }
  if (servedDir != nullptr) *servedDir = r.outDir;
  if (o.Level() != Verbosity::kQuiet) PrintRunSummary(o.scenePath, r);
  return 0;
}

// Runs, then runs again on every change, each run's summary as it ends;
// with --view, the first good set is served to the browser from then on
// (the server follows the set's path, so the page sees each new set and
// reloads), until the watch ends.
class WatchTerminal final : public TerminalListener {
 public:
  WatchTerminal(const Options& o, const ViewFlags* view)
      : TerminalListener(o.Level(), fmt::format("qvhost: {}", o.scenePath), o.Progress()),
        options_(o),
        view_(view) {}
  ~WatchTerminal() override { StopServing(); }

  void OnRun(const commands::RunResult& r) override {
    EndProgress(r.status);
    if (r.status != 0) return;
    if (Level() != Verbosity::kQuiet) PrintRunSummary(options_.scenePath, r);
    if (view_ != nullptr && !server_.joinable()) {
      server_ = std::thread([this, dir = r.outDir] {
        serverStatus_ = ViewOutputSet(dir, *view_, [this] { return stopServer_.load(); });
      });
    }
  }
  // Ends the server, if one was started, and its status (0 when it served
  // until stopped, or when there was none).
  int StopServing() {
    stopServer_ = true;
    if (server_.joinable()) server_.join();
    return serverStatus_;
  }

 private:
  const Options& options_;
  const ViewFlags* view_;
  std::atomic<bool> stopServer_{false};
  int serverStatus_ = 0;
  std::thread server_;
};

int Watch(const Options& o, const ViewFlags* view) {
  const commands::WatchOptions options{.run = RunOptionsOf(o)};
  const std::string out = fmt::format("{:?}", commands::OutDirOf(options.run));
  SayOnStop(fmt::format("{} holds the last good set", out));
  WatchTerminal listener(o, view);
  const commands::WatchResult r = commands::Watch(options, &listener);
  listener.EndProgress(r.status);
  const int served = listener.StopServing();
  if (r.status != 0 && r.status == listener.StopStatus()) {
    return Stopped(r.status, fmt::format("; {} holds the last good set", out));
  }
  return r.status != 0 ? r.status : served;
}

int Plan(const Options& o) {
  SayOnStop("");
  TerminalListener listener(o.Level());
  const commands::PlanResult r = commands::Plan({.pluginPath = o.PluginPath(),
                                                 .scenePath = o.scenePath,
                                                 .maxSceneBytes = o.maxSceneBytes,
                                                 .parts = o.parts},
                                                &listener);
  if (r.status != 0) return r.status;
  for (const auto& [first, last] : r.ranges) std::cout << first << "-" << last << "\n";
  return 0;
}

int Join(const Options& o) {
  const std::string out = fmt::format("{:?}", o.outDir);
  SayOnStop(fmt::format("{} is as it was", out));
  TerminalListener listener(o.Level(), fmt::format("qvhost: join {}", o.outDir), o.Progress());
  const commands::JoinResult r =
      commands::Join({.parts = o.partDirs, .outDir = o.outDir}, &listener);
  listener.EndProgress(r.status);
  if (r.status != 0) {
    if (r.status == listener.StopStatus()) {
      return Stopped(r.status,
                     fmt::format(" about frame {}; {} is as it was", r.stoppedAtFrame, out));
    }
    return r.status;
  }
  if (o.Level() != Verbosity::kQuiet) {
    std::cout << "qvhost: " << Count(o.partDirs.size(), "part", "parts") << ", frames "
              << r.firstFrame << "-" << r.lastFrame << " -> " << r.outDir << " ("
              << fmt::format("{}", fmt::join(r.files, ", ")) << ")" << std::endl;
  }
  return 0;
}

// OUT or -o/--out, not both, not neither.
bool OutFileOf(Options& o, const char* command, std::string* error) {
  if (!o.outFile.empty() && !o.outOption.empty()) {
    *error = fmt::format("{}: give the file to write as OUT or as -o, not both", command);
    return false;
  }
  if (o.outFile.empty()) o.outFile = o.outOption;
  if (o.outFile.empty()) {
    *error = fmt::format("{}: the file to write is missing: give it as OUT or -o FILE", command);
    return false;
  }
  return true;
}

int Save(Options& o) {
  std::string error;
  if (!OutFileOf(o, "save", &error)) return Error(kBadInput, error);
  SayOnStop(fmt::format("{:?} is as it was", o.outFile));
  TerminalListener listener(o.Level());
  const commands::SaveResult r = commands::Save({.pluginPath = o.PluginPath(),
                                                 .scenePath = o.scenePath,
                                                 .maxSceneBytes = o.maxSceneBytes,
                                                 .outFile = o.outFile},
                                                &listener);
  if (r.status != 0) return r.status;
  if (o.Level() != Verbosity::kQuiet) {
    std::cout << "qvhost: " << o.scenePath << ": " << Count(r.objects, "object", "objects")
              << " -> " << r.outFile << "\n";
  }
  return 0;
}

int Render(Options& o) {
  std::string error;
  if (!OutFileOf(o, "render", &error)) return Error(kBadInput, error);
  SayOnStop(fmt::format("{:?} is as it was", o.outFile));
  TerminalListener listener(o.Level());
  const commands::RenderResult r = commands::Render({.pluginPath = o.PluginPath(),
                                                     .scenePath = o.scenePath,
                                                     .maxSceneBytes = o.maxSceneBytes,
                                                     .frame = o.frame,
                                                     .outFile = o.outFile,
                                                     .view = o.view},
                                                    &listener);
  if (r.status != 0) return r.status;
  if (o.Level() != Verbosity::kQuiet) {
    std::cout << "qvhost: " << o.scenePath << ": frame " << r.frame << " -> " << r.outFile << " ("
              << r.widthPixels << "x" << r.heightPixels << ")\n";
  }
  return 0;
}

// ---- the command line --------------------------------------------------------

constexpr const char* kFramesHelp =
    "Frames to run: FRAME, A-B, A- (to the last), -B (from the first) or -, with :STEP for every "
    "STEP-th frame (0-1439:10); a frame is a number, first, middle or last; default: all";
constexpr const char* kFramesHelp2 =
    "; a run of every frame of some of them writes a part of the whole, for join";
constexpr const char* kPreviewHelp =
    "Frames to draw as preview_NNNN.png: frames and ranges as --frames takes them, "
    "comma-separated (first,middle,last or 0-:240), of the scene (a part draws those among its "
    "frames; a stepped run, among those it runs)";

// --camera, --overview and --size, as run, watch and render take them; the
// texts say what the image is.
void AddViewOptions(CLI::App* command, commands::ViewOptions* view, const char* overviewText,
                    const char* sizeText) {
  command->add_option("--camera", view->cameraName,
                      "Camera to look through; default: the first camera");
  command->add_flag("--overview", view->overview, overviewText);
  command->add_option("--size", view->size, sizeText);
}

// The options of run and watch.
void AddRunOptions(CLI::App* command, Options& o) {
  command->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  command->add_option("-o,--out", o.outDir,
                      "Output directory, replaced whole by the new set; it must be missing or "
                      "hold only an earlier run's outputs; default: out/<scene name>");
  command->add_option("-f,--frames", o.frames, std::string(kFramesHelp) + kFramesHelp2);
  command->add_option("--part", o.part,
                      "The I-th of N even parts of the scene's frames, I/N (as plan lists them), "
                      "instead of --frames");
  command->add_option("-p,--preview", o.preview, kPreviewHelp);
  AddViewOptions(command, &o.view,
                 "Previews show the whole scene from above, north up, cameras as frusta",
                 "Preview size WIDTHxHEIGHT; default: 640x360");
  command->add_option("--outputs", o.outputs,
                      "Files to write, comma-separated: csv (tracks.csv), gltf (scene.gltf + "
                      "scene.bin), czml (scene.czml), kml (tour.kml), png (the --preview images); "
                      "default: all");
  command->add_option("--epoch", o.epoch,
                      "UTC time of frame 0 in scene.czml and tour.kml, ISO 8601 "
                      "(YYYY-MM-DDThh:mm:ss[.f](Z|+hh:mm)); default: 2000-01-01T12:00:00Z");
}

// Every name an option of `command` (and of the program itself) goes by.
std::vector<std::string> OptionNames(const CLI::App& app, const CLI::App* command) {
  std::vector<std::string> names;
  for (const CLI::App* a : {&app, command}) {
    if (a == nullptr) continue;
    for (const CLI::Option* option : a->get_options()) {
      for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
      for (const std::string& n : option->get_snames()) names.push_back("-" + n);
    }
  }
  return names;
}

// A parse error said with what was meant, where that is clear: an unknown
// command or option gets the nearest known one.
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& e) {
  std::vector<std::string> commandNames;
  const CLI::App* command = nullptr;
  for (const CLI::App* sub : app.get_subcommands({})) {
    commandNames.push_back(sub->get_name());
    if (sub->parsed()) command = sub;
  }
  const std::vector<std::string> extras = app.remaining();
  if (command == nullptr) {
    for (const std::string& word : extras) {
      if (word.empty() || word[0] == '-') continue;
      const std::string hint = suggest::DidYouMean(word, commandNames);
      return fmt::format("unknown command {:?}{} (the commands: {})", word,
                         hint.empty() ? "" : "; " + hint, fmt::join(commandNames, ", "));
    }
    if (extras.empty() && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
      return fmt::format("a command is needed: {}", fmt::join(commandNames, ", "));
    }
  }
  const std::vector<std::string> known = OptionNames(app, command);
  for (const std::string& word : extras) {
    if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9')) continue;
    const std::string name = word.substr(0, word.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    // Measured without the dashes (they are no part of the mistake), among
    // the names of the same kind: long against long, short against short.
    const std::size_t dashes = name.rfind("--", 0) == 0 ? 2 : 1;
    std::vector<std::string> sameKind;
    for (const std::string& k : known) {
      if ((k.rfind("--", 0) == 0 ? 2u : 1u) == dashes) sameKind.push_back(k.substr(dashes));
    }
    std::vector<std::string> nearest = suggest::Nearest(name.substr(dashes), sameKind);
    for (std::string& n : nearest) n.insert(0, dashes, '-');
    const std::string hint = suggest::DidYouMean(std::move(nearest));
    return fmt::format("{}unknown option {:?}{}",
                       command != nullptr ? command->get_name() + ": " : std::string(), name,
                       hint.empty() ? "" : "; " + hint);
  }
  return e.what();
}

int Main(int argc, char** argv) {
  CLI::App app{
      "qvhost: the reference host. Loads plug-in modules, runs scene files, exports what "
      "their objects do (tracks.csv, scene.gltf) and draws previews offscreen."};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", "qvhost " QV_VERSION);
  Options o;
  o.places = FindProgramPlaces();
  app.add_option("--plugins", o.pluginDir,
                 "Directory of plug-in modules (*.so) or one module file; default: beside the "
                 "program (qvhost info says where)");
  app.add_option("--max-scene-size", o.maxSceneSize,
                 "Largest scene file read, bytes (K, M, G: binary multiples); default: 64M");
  CLI::Option* quiet = app.add_flag("-q,--quiet", o.quiet,
                                    "Say only errors and warnings: no notes, no progress "
                                    "bar, no summary");
  app.add_flag("-v,--verbose", o.verbose,
               "Say more: where the modules came from, what the scene holds, what was written "
               "and how long it took")
      ->excludes(quiet);
  app.add_option("--progress", o.progress,
                 "How run, watch and join show their progress on stderr: bar (redrawn in place), "
                 "lines (one every few seconds, for a log), none, or auto: a bar on a terminal, "
                 "lines otherwise; default: auto")
      ->check(CLI::IsMember({"auto", "bar", "lines", "none"}));
  std::string footer =
      "\nExamples:\n"
      "  qvhost info QV_Mover\n"
      "  qvhost run examples/orbit.json -o out/orbit -p first,middle,last\n"
      "  qvhost watch examples/flight.json -o out/flight\n";
  if (!o.places.exampleDir.empty()) {
    footer += fmt::format("Example scenes: {}\n", o.places.exampleDir);
  }
  if (!o.places.docDir.empty()) footer += fmt::format("Documentation: {}\n", o.places.docDir);
  app.footer(footer);

  CLI::App* info =
      app.add_subcommand("info",
                         "List the modules, their versions and plug types; with TYPE, that type's "
                         "references, parameters and curves");
  info->add_option("TYPE", o.typeName, "An object type, e.g. QV_Mover");
  info->footer("\nExamples:\n  qvhost info\n  qvhost info QV_Path\n");

  CLI::App* run = app.add_subcommand(
      "run",
      "Evaluate a scene over its frames; write tracks.csv, scene.gltf + scene.bin, scene.czml, "
      "tour.kml and previews as a set that replaces --out whole. Followers in position mode cost "
      "up to a million Euler steps per frame from 100 s of integration time on (the progress bar "
      "shows it)");
  AddRunOptions(run, o);
  run->footer(
      "\nExamples:\n"
      "  qvhost run examples/orbit.json -o out/orbit -p first,middle,last\n"
      "  qvhost run examples/orbit.json -f 0-1439:10 -o out/orbit-10th   # every 10th frame\n"
      "  qvhost run examples/orbit.json -f 720- -o out/orbit-end          # frame 720 to the "
      "last\n"
      "  qvhost run examples/orbit.json --part 2/4 -o out/orbit-part-2    # for join\n");

  CLI::App* watch = app.add_subcommand(
      "watch",
      "Run a scene as run does, then run it again whenever its file changes; a bad edit says "
      "why and leaves the last good set in --out (Ctrl-C ends)");
  AddRunOptions(watch, o);
  watch->footer(
      "\nExamples:\n"
      "  qvhost watch examples/flight.json -o out/flight -p last\n"
      "  qvhost watch examples/flight.json -o out/flight --view   # the page reloads on each "
      "save\n");

  CLI::App* plan = app.add_subcommand(
      "plan",
      "Print the frame ranges of N even parts of a scene, one FIRST-LAST a line (part I "
      "on line I), for run --frames or run --part I/N");
  plan->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  plan->add_option("--parts", o.parts, "How many parts")->required();
  plan->footer("\nExample:\n  qvhost plan examples/orbit.json --parts 4\n");

  CLI::App* join = app.add_subcommand(
      "join",
      "Put the parts of a split run (run --frames or --part) together into the set one run over "
      "all the frames writes, byte for byte, replacing --out whole; the parts are checked to be "
      "of one scene, program and options, and to cover the frames once each");
  join->add_option("PART_DIR", o.partDirs, "The parts' output directories, in any order")
      ->required();
  join->add_option("-o,--out", o.outDir,
                   "Output directory, replaced whole by the joined set; it must be missing or "
                   "hold only an earlier run's outputs")
      ->required();
  join->footer(
      "\nExample:\n"
      "  qvhost join out/orbit-part-1 out/orbit-part-2 out/orbit-part-3 out/orbit-part-4 "
      "-o out/orbit\n");

  CLI::App* save = app.add_subcommand("save", "Load a scene and save it again through its objects");
  save->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  save->add_option("OUT", o.outFile, "Scene file to write (replaced atomically)");
  save->add_option("-o,--out", o.outOption, "The file to write, instead of OUT");
  save->footer("\nExample:\n  qvhost save examples/legacy_set1.json out/upgraded.json\n");

  CLI::App* render = app.add_subcommand("render", "Draw one frame of a scene into a PNG file");
  render->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  render->add_option("-f,--frame", o.frame, "Frame to draw: a number, first, middle or last")
      ->required();
  render->add_option("OUT", o.outFile, "PNG file to write (replaced atomically)");
  render->add_option("-o,--out", o.outOption, "The PNG file to write, instead of OUT");
  AddViewOptions(render, &o.view, "Show the whole scene from above, north up, cameras as frusta",
                 "Image size WIDTHxHEIGHT; default: 640x360");
  render->footer(
      "\nExamples:\n"
      "  qvhost render examples/flight.json -f middle out/flight.png\n"
      "  qvhost render examples/flight.json -f 600 --overview -o out/above.png --size 1280x720\n");

  // qvhost view OUT, and run --view and watch --view: the set served to the
  // browser (view_command.h).
  ViewFlags viewFlags;
  bool runView = false;
  AddViewFlags(*run, viewFlags,
               run->add_flag("--view", runView, "Then serve the set to the browser, as view does"));
  bool watchView = false;
  AddViewFlags(*watch, viewFlags,
               watch->add_flag("--view", watchView,
                               "Serve the set to the browser too; the page reloads when a run "
                               "replaces it"));
  std::string viewDir;
  CLI::App* view = app.add_subcommand("view",
                                      "Serve an output set to the browser on the loopback until "
                                      "Ctrl-C; the URL is stdout's first line");
  view->add_option("OUT", viewDir, "Output set (a directory run wrote)")->required();
  AddViewFlags(*view, viewFlags);
  view->footer("\nExample:\n  qvhost view out/flight\n");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version: their text on stdout, status 0.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "qvhost: " << ParseErrorText(app, e) << "\n"
              << "qvhost: see qvhost --help, or qvhost COMMAND --help\n";
    return kBadInput;
  }
  std::string error;
  if (!CheckPluginDir(o, &error)) return Error(kBadInput, error);
  if (!o.maxSceneSize.empty() && !ParseByteCount(o.maxSceneSize, &o.maxSceneBytes)) {
    return Error(kBadInput, fmt::format("--max-scene-size {}: expected a number of bytes, "
                                        "optionally followed by K, M or G",
                                        o.maxSceneSize));
  }
  if (!CheckNamed(run, "--out", o.outDir, &error) ||
      !CheckNamed(watch, "--out", o.outDir, &error) ||
      !CheckNamed(join, "--out", o.outDir, &error)) {
    return Error(kBadInput, error);
  }
  if (*info) return Info(o);
  if (*run) {
    std::string servedDir;
    const int status = Run(o, &servedDir);
    if (status != 0 || !runView) return status;
    return ViewOutputSet(servedDir, viewFlags);
  }
  if (*watch) return Watch(o, watchView ? &viewFlags : nullptr);
  if (*plan) return Plan(o);
  if (*join) return Join(o);
  if (*view) return ViewOutputSet(viewDir, viewFlags);
  if (*save) return Save(o);
  if (*render) return Render(o);
  return kBadInput;
}

}  // namespace

}  // namespace qv::qvhost

int main(int argc, char** argv) {
  // Standard output takes the summaries and listings only, after the
  // command is done: a reader that went away (a closed pipe) or a full
  // device is one failure, said on stderr with status 1 once the command
  // has finished, never a kill by SIGPIPE half way. What the command wrote
  // stays as it is either way.
  std::signal(SIGPIPE, SIG_IGN);
  // Out of memory is said as itself, exit status 3, the old outputs kept.
  qv::qvhost::commands::InstallMemoryReserve();
  int status = qv::qvhost::kFailed;
  // What escapes the command line itself (the commands throw nothing) is
  // said like any other failure, never an abort.
  try {
    status = qv::qvhost::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    return qv::qvhost::Error(qv::qvhost::commands::kOutOfMemory, "out of memory");
  } catch (const std::exception& e) {
    return qv::qvhost::Error(qv::qvhost::kFailed, e.what());
  }
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout) {
    const int why = errno;
    std::cerr << "qvhost: cannot write to standard output: " << std::strerror(why) << "\n";
    if (status == 0) status = qv::qvhost::kFailed;
  }
  return status;
}
