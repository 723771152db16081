// SPDX-License-Identifier: Apache-2.0
// The words of run, render and watch, read in one place: numbers, frame words, frame ranges and
// lists, the image size and the camera looked through.
//
// Frames are given the same way by every option that takes them (run and
// watch --frames and --preview, render --frame):
//   FRAME        a frame number, "first", "middle" or "last" (of the range
//                the option chooses from: the scene's frames for --frames
//                and --frame, the frames run for --preview; "middle" is
//                first + (last - first) / 2)
//   A-B          the frames A to B (A <= B), each a FRAME
//   A-           A to the last;  -B  the first to B;  -  all of them
//   RANGE:STEP   every STEP-th frame of RANGE from its start: 0-1439:10 is
//                0, 10, ..., 1430 (B itself only when it falls on the step)
// --frames takes one range; --preview a comma-separated list of frames and
// ranges (a range there without :STEP takes the frames run inside it). A
// message names the option and says what it takes.
//
// Uses: commands.h (ViewOptions), the scene and preview/ (which camera a
// name picks).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Camera;

namespace qv::qvhost {

class Scene;

namespace commands {

struct ViewOptions;

// Decimal digits only (no sign, no spaces): any frame number or size an int
// holds (ranges are checked after). False, leaving *out as it was, for
// anything else.
bool ParseNumber(std::string_view text, int* out);

// The frame `word` names among first .. last: a number (not checked against
// the range), "first", "middle" or "last". False, leaving *frame as it
// was, for anything else.
bool FrameOfWord(std::string_view word, int first, int last, int* frame);

// Frames first, first + step, ... up to last (step >= 1).
struct FrameRange {
  int first = 0;
  int last = 0;
  int step = 1;
  // How many frames, and the last of them (last itself when it falls on the step).
  long long Count() const { return (static_cast<long long>(last) - first) / step + 1; }
  int LastRun() const { return static_cast<int>(first + (Count() - 1) * step); }
  bool Holds(int frame) const {
    return frame >= first && frame <= last && (frame - first) % step == 0;
  }
};

// One range (see above) for `option` ("--frames") among the frames
// `among` holds, which `amongText` names in messages ("the scene's
// frames"): its ends lie within among.first .. among.LastRun(), and its
// words name frames of `among` ("middle" the middle one it holds). False
// with a message naming the option and saying what it takes, *range as it
// was.
bool ParseFrameRange(std::string_view text, const FrameRange& among, const char* amongText,
                     const char* option, FrameRange* range, std::string* error);

// A comma-separated list of frames and ranges among the frames `within`
// holds, appended to *items. A range without its own :STEP takes the frames
// of `within` inside it (every 10th of a run with :10); a frame that
// `within` does not hold (outside it, or off its step) is refused. Nothing
// is enumerated, so a list costs its items' memory, not its frames'. False
// with a message as ParseFrameRange's, *items as it was; `withinText` names
// `within` in it.
bool ParseFrameList(std::string_view text, const FrameRange& within, const char* option,
                    std::vector<FrameRange>* items, std::string* error,
                    const char* withinText = "the frames run");
// Whether any of `items` holds `frame`.
bool AnyHolds(const std::vector<FrameRange>& items, int frame);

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
