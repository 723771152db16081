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
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/mojo/camera.h"
#include "host/mojo/param.h"
#include "host/mojo/plugin_registry.h"
#include "path/qv_path.h"
#include "tools/qvhost/cli/progress.h"
#include "tools/qvhost/cli/type_info.h"
#include "tools/qvhost/cli/view_command.h"
#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/gltf_export.h"
#include "tools/qvhost/export/run_export.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/files/interrupt.h"
#include "tools/qvhost/files/output_set.h"
#include "tools/qvhost/preview/preview.h"
#include "tools/qvhost/render/offscreen_renderer.h"
#include "tools/qvhost/render/rgba_image.h"
#include "tools/qvhost/scene/load_checks.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_file.h"
#include "tools/qvhost/scene/scene_loader.h"
#include "tools/qvhost/scene/scene_writer.h"

namespace qv::qvhost {

namespace {

constexpr int kBadInput = 2;
constexpr int kFailed = 1;

void Warn(const std::string& message) { std::cerr << "qvhost: warning: " << message << "\n"; }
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
  std::string cameraName;
  std::string size = "640x360";
  std::string outFile;
  std::string frame;
  std::string typeName;
  bool overview = false;
};

// "1 object", "2 objects".
std::string Count(std::size_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

void LoadPlugins(PluginRegistry& registry, const Options& o) {
  registry.Load(o.pluginDir.empty() ? DefaultPluginDir() : o.pluginDir);
  for (const std::string& w : registry.Warnings()) Warn(w);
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

std::unique_ptr<Scene> LoadScene(const PluginRegistry& registry, const std::string& path,
                                 std::string* error) {
  auto scene = LoadSceneFile(registry, path, error);
  if (scene != nullptr) {
    for (const std::string& w : scene->Warnings()) Warn(fmt::format("{}: {}", path, w));
  }
  return scene;
}

// Decimal digits only (no sign, no spaces): any frame number or size an int
// holds (the scene's range is checked after). False, leaving *out as it
// was, for anything else.
bool ParseInt(std::string_view text, int* out) {
  if (text.empty() || text.front() == '-') return false;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

// "A-B" or "A", inside the scene's frame range.
bool ParseFrames(const std::string& text, const Scene& scene, int* first, int* last,
                 std::string* error) {
  const std::size_t dash = text.find('-');
  const std::string a = text.substr(0, dash);
  const std::string b = dash == std::string::npos ? a : text.substr(dash + 1);
  if (!ParseInt(a, first) || !ParseInt(b, last) || *last < *first) {
    *error = fmt::format("--frames {}: expected FIRST-LAST (frame numbers, FIRST <= LAST) or FRAME",
                         text);
    return false;
  }
  if (*first < scene.FirstFrame || *last > scene.LastFrame) {
    *error = fmt::format("--frames {}: the scene's frames are {}-{}", text, scene.FirstFrame,
                         scene.LastFrame);
    return false;
  }
  return true;
}

bool ParseSize(const std::string& text, int* width, int* height, std::string* error) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || !ParseInt(text.substr(0, x), width) ||
      !ParseInt(text.substr(x + 1), height) || *width < 1 || *height < 1 || *width > 8192 ||
      *height > 8192) {
    *error = fmt::format("--size {}: expected WIDTHxHEIGHT, each 1 to 8192", text);
    return false;
  }
  return true;
}

// "N,M,first,middle,last", each within first .. last.
bool ParsePreviewList(const std::string& text, int first, int last, std::set<int>* frames,
                      std::string* error) {
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    int frame = 0;
    if (item == "first") {
      frame = first;
    } else if (item == "last") {
      frame = last;
    } else if (item == "middle") {
      frame = first + (last - first) / 2;
    } else if (!ParseInt(item, &frame)) {
      *error = fmt::format(
          "--preview {}: expected frame numbers, \"first\", \"middle\" or \"last\", separated "
          "by commas",
          text);
      return false;
    }
    if (frame < first || frame > last) {
      *error = fmt::format("--preview {}: frame {} is not among the frames run ({}-{})", text,
                           frame, first, last);
      return false;
    }
    frames->insert(frame);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// out/<the scene file's name without its extension>.
std::string DefaultOutDir(const std::string& scenePath) {
  std::string stem = std::filesystem::path(scenePath).stem().string();
  if (stem.empty() || stem == "." || stem == "..") stem = "scene";
  return fmt::format("out/{}", stem);
}

std::string PreviewName(int frame) { return fmt::format("preview_{:04}.png", frame); }

int Info(const Options& o) {
  PluginRegistry registry;
  LoadPlugins(registry, o);
  if (!o.typeName.empty()) {
    std::string text;
    std::string error;
    if (!DescribeType(registry, o.typeName, &text, &error)) {
      return Error(kBadInput, fmt::format("info {}: {}", o.typeName, error));
    }
    std::cout << text;
    return 0;
  }
  for (const ModuleInfo& m : registry.Modules()) {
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

// Followers that integrate in position mode cost up to a million Euler
// steps per frame from 100 s of integration time on (their bounded work):
// say so before a run that reaches there, naming them.
void NotePositionModeWork(Scene& scene, int first, int last) {
  const double lastSeconds = scene.FrameTime(last);
  std::vector<std::string> names;
  int count = 0;
  for (Plugged* object : scene.Objects()) {
    if (object->GetTypeName() != "QV_Path") continue;
    auto* path = dynamic_cast<ParamObj*>(object);
    if (path == nullptr || path->Params.Count <= QV_Path::kTimeBasedParam) continue;
    const auto* timeBased =
        static_cast<const SParam<int>*>(path->Params.Items[QV_Path::kTimeBasedParam]);
    const auto* offset =
        static_cast<const SParam<double>*>(path->Params.Items[QV_Path::kTimeOffsetParam]);
    if (timeBased->ValueAt(lastSeconds) != 0) continue;
    if (!(lastSeconds + offset->ValueAt(lastSeconds) >= 100.0)) continue;
    if (++count <= 3) names.push_back(path->ObjectName);
  }
  if (count == 0) return;
  std::string named = fmt::format("{:?}", fmt::join(names, ", "));
  if (count > 3) named += fmt::format(" and {} more", count - 3);
  std::cerr << "qvhost: note: " << named << (count == 1 ? " integrates" : " integrate")
            << " in position mode: from 100 s of integration time on, each frame costs up to "
               "a million Euler steps per follower (frames "
            << first << "-" << last << "); time mode is far cheaper there\n";
}

int Run(const Options& o) {
  interrupt::Install();
  PluginRegistry registry;
  LoadPlugins(registry, o);
  std::string error;
  auto scene = LoadScene(registry, o.scenePath, &error);
  if (scene == nullptr) return Error(kBadInput, error);

  int first = scene->FirstFrame;
  int last = scene->LastFrame;
  if (!o.frames.empty() && !ParseFrames(o.frames, *scene, &first, &last, &error)) {
    return Error(kBadInput, error);
  }
  std::set<int> previewFrames;
  if (!o.preview.empty() && !ParsePreviewList(o.preview, first, last, &previewFrames, &error)) {
    return Error(kBadInput, error);
  }
  int width = 0;
  int height = 0;
  if (!ParseSize(o.size, &width, &height, &error)) return Error(kBadInput, error);
  if (o.overview && !o.cameraName.empty()) {
    return Error(kBadInput, "--overview and --camera: give one or the other");
  }
  Camera* camera = o.overview ? nullptr : PreviewCamera(*scene, o.cameraName, &error);
  if (!o.cameraName.empty() && camera == nullptr) return Error(kBadInput, error);
  if (!GltfCanTimeFrames(first, last, scene->FrameRate, &error)) return Error(kBadInput, error);

  std::unique_ptr<OffscreenRenderer> renderer;
  if (!previewFrames.empty()) {
    renderer = OffscreenRenderer::Create(width, height, &error);
    if (renderer == nullptr) return Error(kFailed, error);
  }

  // The whole set is built in a directory of its own and swapped in at the
  // end; from here a signal only marks the run stopped (checked below).
  const std::string outDir = o.outDir.empty() ? DefaultOutDir(o.scenePath) : o.outDir;
  interrupt::PollScope poll;
  OutputSet set;
  switch (set.Begin(outDir, &error)) {
    case OutputSet::Status::kOk:
      break;
    case OutputSet::Status::kRefused:
      return Error(kBadInput, error);
    case OutputSet::Status::kFailed:
      return Error(kFailed, error);
  }

  NotePositionModeWork(*scene, first, last);
  const std::size_t warningsAtLoad = scene->Warnings().size();
  // One step per frame (its rows, its glTF samples and its preview are
  // written as it comes), and one for finishing the files and swapping the
  // set in.
  const std::int64_t frameCount = static_cast<std::int64_t>(last) - first + 1;
  Progress progress(fmt::format("qvhost: {}", o.scenePath), frameCount + 1);
  // Messages get a line of their own.
  auto warnNow = [&progress](const std::string& message) {
    progress.Break();
    Warn(message);
  };
  auto failNow = [&progress](int status, const std::string& message) {
    progress.Break();
    return Error(status, message);
  };
  ExportRequest request;
  request.First = first;
  request.Last = last;
  request.AspectRatio = static_cast<double>(width) / height;
  request.AfterFrame = [&](int frame, std::string* why) {
    CheckCurvesAtFrame(*scene, frame);
    // Previews as they come, into the set's directory.
    if (previewFrames.count(frame) != 0) {
      DrawPreview(*renderer, *scene, camera);
      if (!WritePng(renderer->ReadPixels(), set.PathOf(PreviewName(frame)), why)) return false;
    }
    progress.Update(static_cast<std::int64_t>(frame) - first + 1);
    return true;
  };
  request.Stop = [] { return interrupt::Pending() != 0; };
  request.Warn = warnNow;
  const ExportStatus status = ExportFrames(*scene, request, set.Directory(), &error);
  // What only appeared while evaluating: cycles (objects may set
  // references), curves that keyed parameters make unusable.
  for (std::size_t i = warningsAtLoad; i < scene->Warnings().size(); ++i) {
    warnNow(fmt::format("{}: {}", o.scenePath, scene->Warnings()[i]));
  }
  if (status == ExportStatus::kRefused) return failNow(kBadInput, error);
  if (status == ExportStatus::kFailed) return failNow(kFailed, error);
  // Stopped, or a signal after the last frame: nothing reaches --out.
  if (status == ExportStatus::kStopped || interrupt::Pending() != 0) {
    progress.Break();
    set.Abandon();
    return interrupt::ExitStatus();
  }
  if (!set.Commit(&error)) return failNow(kFailed, error);

  progress.Update(frameCount + 1);
  progress.Break();
  const std::filesystem::path out(outDir);
  std::cout << "qvhost: " << o.scenePath << ": frames " << first << "-" << last << ", "
            << Count(TrackedObjectsOf(*scene).size(), "object", "objects") << " -> "
            << (out / "tracks.csv").string() << ", " << (out / "scene.gltf").string()
            << " (+ scene.bin)";
  for (int frame : previewFrames) std::cout << ", " << (out / PreviewName(frame)).string();
  std::cout << "\n";
  return 0;
}

int Save(const Options& o) {
  PluginRegistry registry;
  LoadPlugins(registry, o);
  std::string error;
  auto scene = LoadScene(registry, o.scenePath, &error);
  if (scene == nullptr) return Error(kBadInput, error);
  // What the scene cannot be written as (state that is not finite) is bad
  // input, refused before anything is written.
  nlohmann::ordered_json doc;
  if (!SceneToJson(*scene, &doc, &error)) {
    return Error(kBadInput, fmt::format("{}: {}", o.scenePath, error));
  }
  if (!WriteFileAtomically(o.outFile, SceneFileText(doc), &error)) return Error(kFailed, error);
  std::cout << "qvhost: " << o.scenePath << ": "
            << Count(scene->Objects().size(), "object", "objects") << " -> " << o.outFile << "\n";
  return 0;
}

// PNG is the one image type written; another name is a mistake to say at
// once, not a PNG under a misleading name.
bool CheckImageName(const std::string& path, std::string* error) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return true;
  *error = fmt::format("{:?}: qvhost writes PNG images only; name the file *.png", path);
  return false;
}

int Render(const Options& o) {
  std::string error;
  if (!CheckImageName(o.outFile, &error)) return Error(kBadInput, error);
  PluginRegistry registry;
  LoadPlugins(registry, o);
  auto scene = LoadScene(registry, o.scenePath, &error);
  if (scene == nullptr) return Error(kBadInput, error);
  const std::string range = fmt::format("{}-{}", scene->FirstFrame, scene->LastFrame);
  int frame = 0;
  if (o.frame == "first") {
    frame = scene->FirstFrame;
  } else if (o.frame == "last") {
    frame = scene->LastFrame;
  } else if (!ParseInt(o.frame, &frame)) {
    return Error(kBadInput,
                 fmt::format("--frame {}: expected a frame number, \"first\" or \"last\" (the "
                             "scene's frames are {})",
                             o.frame, range));
  }
  if (frame < scene->FirstFrame || frame > scene->LastFrame) {
    return Error(kBadInput, fmt::format("--frame {}: the scene's frames are {}", o.frame, range));
  }
  int width = 0;
  int height = 0;
  if (!ParseSize(o.size, &width, &height, &error)) return Error(kBadInput, error);
  if (o.overview && !o.cameraName.empty()) {
    return Error(kBadInput, "--overview and --camera: give one or the other");
  }
  Camera* camera = o.overview ? nullptr : PreviewCamera(*scene, o.cameraName, &error);
  if (!o.cameraName.empty() && camera == nullptr) return Error(kBadInput, error);
  auto renderer = OffscreenRenderer::Create(width, height, &error);
  if (renderer == nullptr) return Error(kFailed, error);
  scene->EvaluateFrame(frame);
  DrawPreview(*renderer, *scene, camera);
  if (!WritePng(renderer->ReadPixels(), o.outFile, &error)) return Error(kFailed, error);
  std::cout << "qvhost: " << o.scenePath << ": frame " << frame << " -> " << o.outFile << " ("
            << width << "x" << height << ")\n";
  return 0;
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
      "Evaluate a scene over its frames; write tracks.csv, scene.gltf + scene.bin and previews "
      "as a set that replaces --out whole. Followers in position mode cost up to a million "
      "Euler steps per frame from 100 s of integration time on (the progress bar shows it)");
  run->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  run->add_option("--frames", o.frames, "Frames to run, FIRST-LAST or FRAME; default: the scene's");
  run->add_option("--out", o.outDir,
                  "Output directory, replaced whole by the new set; it must be missing or hold "
                  "only an earlier run's outputs; default: out/<scene name>");
  run->add_option("--preview", o.preview,
                  "Frames to draw as preview_NNNN.png: numbers, \"first\", \"middle\", "
                  "\"last\", comma-separated");
  run->add_option("--camera", o.cameraName, "Camera to look through; default: the first camera");
  run->add_flag("--overview", o.overview,
                "Previews show the whole scene from above, north up, cameras as frusta");
  run->add_option("--size", o.size, "Preview size WIDTHxHEIGHT; default: 640x360");

  CLI::App* save = app.add_subcommand("save", "Load a scene and save it again through its objects");
  save->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  save->add_option("OUT", o.outFile, "Scene file to write (replaced atomically)")->required();

  CLI::App* render = app.add_subcommand("render", "Draw one frame of a scene into a PNG file");
  render->add_option("SCENE", o.scenePath, "Scene file (JSON)")->required();
  render->add_option("--frame", o.frame, "Frame to draw: a number, \"first\" or \"last\"")
      ->required();
  render->add_option("OUT", o.outFile, "PNG file to write")->required();
  render->add_option("--camera", o.cameraName, "Camera to look through; default: the first camera");
  render->add_flag("--overview", o.overview,
                   "Show the whole scene from above, north up, cameras as frusta");
  render->add_option("--size", o.size, "Image size WIDTHxHEIGHT; default: 640x360");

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
    const int status = Run(o);
    if (status != 0 || !runView) return status;
    return ViewOutputSet(o.outDir.empty() ? DefaultOutDir(o.scenePath) : o.outDir, viewFlags);
  }
  if (*view) return ViewOutputSet(viewDir, viewFlags);
  if (*save) return Save(o);
  if (*render) return Render(o);
  return kBadInput;
}

}  // namespace

}  // namespace qv::qvhost

int main(int argc, char** argv) {
  // What escapes the commands (memory exhausted, a library's failure) is
  // said like any other failure, never an abort.
  try {
    return qv::qvhost::Main(argc, argv);
  } catch (const std::exception& e) {
    return qv::qvhost::Error(qv::qvhost::kFailed, e.what());
  }
}
