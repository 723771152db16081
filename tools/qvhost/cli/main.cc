// SPDX-License-Identifier: Apache-2.0
// qvhost: the reference host program. Loads modules, runs scene files, exports tracks and glTF,
// draws previews.
//
// Exit status: 0 done; 2 bad input (a usage error, a scene file that does
// not load, frames outside the scene, a missing --plugins directory, an
// image type qvhost does not write, a frame range or values the outputs
// cannot hold, an output directory that holds other files, state save
// cannot write), in which case nothing is written; 1 anything else that
// went wrong (an output that could not be written, no OpenGL for
// previews); 130 and 143 when stopped by SIGINT or SIGTERM, having removed
// what the run had begun to write. view (and run --view once serving) ends
// with 0 on SIGINT or SIGTERM: that is how a viewer is stopped. Every
// message starts with "qvhost: ".
//
// This file reads the command line and shows what the commands give; what
// they do is the commands library's (commands/commands.h).
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/cli/progress.h"
#include "tools/qvhost/cli/view_command.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/files/interrupt.h"

namespace qv::qvhost {

namespace {

using commands::kBadInput;
using commands::kFailed;

int Error(int status, const std::string& message) {
  std::cerr << "qvhost: " << message << "\n";
  return status;
}

// The build puts programs in <build>/bin and modules in <build>/plugins.
std::string DefaultPluginDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "plugins";
  return (exe.parent_path() / ".." / "plugins").lexically_normal().string();
}

struct Options {
  std::string pluginDir;
  std::string scenePath;
  std::string outDir;
  std::string frames;
  std::string preview;
  std::string outFile;
  std::string frame;
  std::string typeName;
  // Run's files and the instant of its frame 0, the commands' defaults unless given.
  std::string outputs = commands::RunOptions().outputs;
  std::string epoch = commands::RunOptions().epoch;
  commands::ViewOptions view;

  std::string PluginPath() const { return pluginDir.empty() ? DefaultPluginDir() : pluginDir; }
};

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

// What a command tells, on the terminal: every message on stderr on a line
// of its own after the progress bar (drawn only when stderr is a terminal),
// and a run stopped by SIGINT or SIGTERM once its output set is begun
// (before that, the signal handler ends the program itself).
class TerminalListener final : public commands::Listener {
 public:
  // `progressLabel` opens the progress bar's line.
  explicit TerminalListener(std::string progressLabel = {})
      : progressLabel_(std::move(progressLabel)) {}

  void OnMessage(const commands::Message& message) override {
    if (progress_) progress_->Break();
    std::cerr << "qvhost: " << KindWord(message.kind) << message.text << "\n";
  }
  void OnProgressBegin(std::int64_t total) override { progress_.emplace(progressLabel_, total); }
  void OnProgress(std::int64_t done) override {
    if (progress_) progress_->Update(done);
  }
  // Signals are only recorded from here until this listener goes, after the
  // summary is printed.
  void OnOutputSetBegins() override { poll_.emplace(); }
  int StopStatus() override { return interrupt::Pending() != 0 ? interrupt::ExitStatus() : 0; }

  // Ends the progress bar's line, before the summary.
  void EndProgress() {
    if (progress_) progress_->Break();
  }

 private:
  static const char* KindWord(commands::MessageKind kind) {
    switch (kind) {
      case commands::MessageKind::kWarning:
        return "warning: ";
      case commands::MessageKind::kNote:
        return "note: ";
      case commands::MessageKind::kError:
        break;
    }
    return "";
  }

  std::string progressLabel_;
  // Declared first, so that it goes after the bar.
  std::optional<interrupt::PollScope> poll_;
  std::optional<Progress> progress_;
};

int Info(const Options& o) {
  TerminalListener listener;
  const commands::InfoResult r =
      commands::Info({.pluginPath = o.PluginPath(), .typeName = o.typeName}, &listener);
  if (r.status != 0) return r.status;
  if (!o.typeName.empty()) {
    std::cout << r.typeText;
    return 0;
  }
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
  return 0;
}

// `servedDir`, when given, receives the output set the run wrote.
int Run(const Options& o, std::string* servedDir = nullptr) {
  interrupt::Install();
  TerminalListener listener(fmt::format("qvhost: {}", o.scenePath));
  const commands::RunResult r = commands::Run({.pluginPath = o.PluginPath(),
                                               .scenePath = o.scenePath,
                                               .outDir = o.outDir,
                                               .frames = o.frames,
                                               .preview = o.preview,
                                               .outputs = o.outputs,
                                               .epoch = o.epoch,
                                               .view = o.view},
                                              &listener);
  listener.EndProgress();
  if (r.status != 0) return r.status;
  if (servedDir != nullptr) *servedDir = r.outDir;
  std::vector<std::string> written;
  if (!r.tracksPath.empty()) written.push_back(r.tracksPath);
  if (!r.gltfPath.empty()) written.push_back(r.gltfPath + " (+ scene.bin)");
  if (!r.czmlPath.empty()) written.push_back(r.czmlPath);
  if (!r.kmlPath.empty()) written.push_back(r.kmlPath);
  written.insert(written.end(), r.previewPaths.begin(), r.previewPaths.end());
  std::cout << "qvhost: " << o.scenePath << ": frames " << r.firstFrame << "-" << r.lastFrame
            << ", " << Count(r.trackedObjects, "object", "objects") << " -> "
            << (written.empty() ? std::string("nothing")
                                : fmt::format("{}", fmt::join(written, ", ")))
            << "\n";
  return 0;
}

int Save(const Options& o) {
  TerminalListener listener;
  const commands::SaveResult r = commands::Save(
      {.pluginPath = o.PluginPath(), .scenePath = o.scenePath, .outFile = o.outFile}, &listener);
  if (r.status != 0) return r.status;
  std::cout << "qvhost: " << o.scenePath << ": " << Count(r.objects, "object", "objects") << " -> "
            << r.outFile << "\n";
  return 0;
}

int Render(const Options& o) {
  TerminalListener listener;
  const commands::RenderResult r = commands::Render({.pluginPath = o.PluginPath(),
                                                     .scenePath = o.scenePath,
                                                     .frame = o.frame,
                                                     .outFile = o.outFile,
                                                     .view = o.view},
                                                    &listener);
  if (r.status != 0) return r.status;
  std::cout << "qvhost: " << o.scenePath << ": frame " << r.frame << " -> " << r.outFile << " ("
            << r.widthPixels << "x" << r.heightPixels << ")\n";
  return 0;
}

// --camera, --overview and --size, as run and render take them; the texts
// say what the image is.
void AddViewOptions(CLI::App* command, commands::ViewOptions* view, const char* overviewText,
                    const char* sizeText) {
  command->add_option("--camera", view->cameraName,
                      "Camera to look through; default: the first camera");
  command->add_flag("--overview", view->overview, overviewText);
  command->add_option("--size", view->size, sizeText);
}

int Main(int argc, char** argv) {
  CLI::App app{
      "qvhost: the reference host. Loads plug-in modules, runs scene files, exports what "
      "their objects do (tracks.csv, scene.gltf) and draws previews offscreen."};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", "qvhost " QV_VERSION);
  Options o;
  app.add_option("--plugins", o.pluginDir,
                 "Directory of plug-in modules (*.so) or one module file; default: ../plugins "
                 "beside the program");

  CLI::App* info =
      app.add_subcommand("info",
                         "List the modules, their versions and plug types; with TYPE, that type's "
                         "references, parameters and curves");
  info->add_option("TYPE", o.typeName, "An object type, e.g. QV_Mover");

  CLI::App* run = app.add_subcommand(
      "run",
      "Evaluate a scene over its frames; write tracks.csv, scene.gltf + scene.bin, scene.czml, "
      "tour.kml and previews as a set that replaces --out whole. Followers in position mode cost "
      "up to a million "
      "Euler steps per frame from 100 s of integration time on (the progress bar shows it)");
  run->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  run->add_option("--frames", o.frames, "Frames to run, FIRST-LAST or FRAME; default: the scene's");
  run->add_option("--out", o.outDir,
                  "Output directory, replaced whole by the new set; it must be missing or hold "
                  "only an earlier run's outputs; default: out/<scene name>");
  run->add_option("--preview", o.preview,
                  "Frames to draw as preview_NNNN.png: numbers, \"first\", \"middle\", "
                  "\"last\", comma-separated");
  AddViewOptions(run, &o.view,
                 "Previews show the whole scene from above, north up, cameras as frusta",
                 "Preview size WIDTHxHEIGHT; default: 640x360");
  run->add_option("--outputs", o.outputs,
                  "Files to write, comma-separated: csv (tracks.csv), gltf (scene.gltf + "
                  "scene.bin), czml (scene.czml), kml (tour.kml), png (the --preview images); "
                  "default: all");
  run->add_option("--epoch", o.epoch,
                  "UTC time of frame 0 in scene.czml and tour.kml, ISO 8601 "
                  "(YYYY-MM-DDThh:mm:ss[.f](Z|+hh:mm)); default: 2000-01-01T12:00:00Z");

  CLI::App* save = app.add_subcommand("save", "Load a scene and save it again through its objects");
  save->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  save->add_option("OUT", o.outFile, "Scene file to write (replaced atomically)")->required();

  CLI::App* render = app.add_subcommand("render", "Draw one frame of a scene into a PNG file");
  render->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  render->add_option("--frame", o.frame, "Frame to draw: a number, \"first\" or \"last\"")
      ->required();
  render->add_option("OUT", o.outFile, "PNG file to write")->required();
  AddViewOptions(render, &o.view, "Show the whole scene from above, north up, cameras as frusta",
                 "Image size WIDTHxHEIGHT; default: 640x360");

  // qvhost view OUT, and run --view: the set served to the browser (view_command.h).
  ViewFlags viewFlags;
  bool runView = false;
  AddViewFlags(*run, viewFlags,
               run->add_flag("--view", runView, "Then serve the set to the browser, as view does"));
  std::string viewDir;
  CLI::App* view = app.add_subcommand("view",
                                      "Serve an output set to the browser on the loopback until "
                                      "Ctrl-C; the URL is stdout's first line");
  view->add_option("OUT", viewDir, "Output set (a directory run wrote)")->required();
  AddViewFlags(*view, viewFlags);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version: their text on stdout, status 0.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "qvhost: " << e.what() << "\n"
              << "qvhost: see qvhost --help, or qvhost COMMAND --help\n";
    return kBadInput;
  }
  std::string error;
  if (!CheckPluginDir(o, &error)) return Error(kBadInput, error);
  if (*info) return Info(o);
  if (*run) {
    std::string servedDir;
    const int status = Run(o, &servedDir);
    if (status != 0 || !runView) return status;
    return ViewOutputSet(servedDir, viewFlags);
  }
  if (*view) return ViewOutputSet(viewDir, viewFlags);
  if (*save) return Save(o);
  if (*render) return Render(o);
  return kBadInput;
}

}  // namespace

}  // namespace qv::qvhost

int main(int argc, char** argv) {
  // What escapes the command line itself (the commands throw nothing) is
  // said like any other failure, never an abort.
  try {
    return qv::qvhost::Main(argc, argv);
  } catch (const std::exception& e) {
    return qv::qvhost::Error(qv::qvhost::kFailed, e.what());
  }
}
