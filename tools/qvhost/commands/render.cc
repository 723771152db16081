// SPDX-License-Identifier: Apache-2.0
// render: one frame of a scene drawn offscreen into a PNG file.
#include <fmt/format.h>

#include <cctype>
#include <filesystem>

#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/commands/reporter.h"
#include "tools/qvhost/commands/view_options.h"
#include "tools/qvhost/preview/preview.h"
#include "tools/qvhost/render/offscreen_renderer.h"
#include "tools/qvhost/render/rgba_image.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost::commands {

namespace {

// PNG is the one image type written; another name is a mistake to say at
// once, not a PNG under a misleading name.
bool CheckImageName(const std::string& path, std::string* error) {
  // A file named just ".png" has no extension by the rules of std::filesystem, so it is refused
  // too.
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char for
  // bytes above 127. Lowering the case lets "A.PNG" through.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return true;
  *error = fmt::format("{:?}: qvhost writes PNG images only; name the file *.png", path);
  return false;
}

}  // namespace

RenderResult Render(const RenderOptions& options, Listener* listener) {
  RenderResult result;
  Reporter report(result, listener);
  Guarded(report, [&] {
    std::string error;
    // The name is checked before modules and scene are loaded, so a wrong one fails without that
    // work.
    if (!CheckImageName(options.outFile, &error)) return report.Fail(kBadInput, error);
    PluginRegistry registry;
    LoadPlugins(registry, options.pluginPath, report);
    auto scene = LoadScene(registry, options.scenePath, options.maxSceneBytes, report, &error);
    if (scene == nullptr) return report.Fail(kBadInput, error);
    const std::string range = fmt::format("{}-{}", scene->FirstFrame, scene->LastFrame);
    int frame = 0;
    if (!FrameOfWord(options.frame, scene->FirstFrame, scene->LastFrame, &frame)) {
      return report.Fail(kBadInput,
                         fmt::format("--frame {}: expected a frame number, \"first\", \"middle\" "
                                     "or \"last\" (the scene's frames are {})",
                                     options.frame, range));
    }
    // A word that parses can still name a frame outside the scene, such as 250 where the frames
    // are 1-100; it gets its own, shorter message.
    if (frame < scene->FirstFrame || frame > scene->LastFrame) {
      return report.Fail(
          kBadInput, fmt::format("--frame {}: the scene's frames are {}", options.frame, range));
    }
    View view;
    // The view comes before the renderer because it supplies the image size the renderer is
    // created with.
    if (!ResolveView(options.view, *scene, &view, &error)) return report.Fail(kBadInput, error);
    auto renderer = OffscreenRenderer::Create(view.widthPixels, view.heightPixels, &error);
    if (renderer == nullptr) return report.Fail(kFailed, error);
    // DrawPreview takes no frame number and draws the scene as it was last evaluated, so this has
    // to come first.
    scene->EvaluateFrame(frame);
    DrawPreview(*renderer, *scene, view.camera);
    const RgbaImage pixels = renderer->ReadPixels();
    // A failed allocation may have been swallowed while evaluating or drawing, leaving a picture
    // with pieces absent. This throws before WritePng runs, and Guarded turns it into
    // kOutOfMemory.
    report.RequireMemory();
    if (!WritePng(pixels, options.outFile, &error)) {
      return report.Fail(kFailed, error);
    }
    // Filled in only once the PNG is written, so after a failure these fields still hold their
    // defaults.
    result.frame = frame;
    result.widthPixels = view.widthPixels;
    result.heightPixels = view.heightPixels;
    result.outFile = options.outFile;
  });
  return result;
}

}  // namespace qv::qvhost::commands
