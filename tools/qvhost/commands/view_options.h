// SPDX-License-Identifier: Apache-2.0
// The words of run and render, read in one place: numbers, frame words ("first", "middle",
// "last"), the image size and the camera looked through.
//
// Uses: commands.h (ViewOptions), the scene and preview/ (which camera a
// name picks).
#pragma once

#include <string>
#include <string_view>

class Camera;

namespace qv::qvhost {

class Scene;

namespace commands {

struct ViewOptions;

// Decimal digits only (no sign, no spaces): any frame number or size an int
// holds (ranges are checked after). False, leaving *out as it was, for
// anything else.
bool ParseNumber(std::string_view text, int* out);

// Which words a frame may be given by besides its number.
enum class FrameWords {
  kFirstLast,        // "first", "last" (render --frame)
  kFirstMiddleLast,  // and "middle", first + (last - first) / 2 (run --preview)
};

// The frame `word` names among first .. last: a number (not checked against
// the range) or one of `words`. False, leaving *frame as it was, for
// anything else.
bool FrameOfWord(std::string_view word, int first, int last, FrameWords words, int* frame);

// An image's size and the camera it is seen through.
struct View {
  int widthPixels = 0;
  int heightPixels = 0;
  // Null: the view from above (no camera in the scene, or the overview).
  Camera* camera = nullptr;
};

// Reads `options` against `scene`: the size, then overview and camera (not
// both), then the camera by name. False with a message naming the option
// ("--size", "--overview and --camera", "no camera named ...") otherwise.
bool ResolveView(const ViewOptions& options, Scene& scene, View* view, std::string* error);

}  // namespace commands

}  // namespace qv::qvhost
