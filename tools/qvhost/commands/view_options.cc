// SPDX-License-Identifier: Apache-2.0
// The words of run and render: numbers, frame words, sizes, cameras.
#include "tools/qvhost/commands/view_options.h"

#include <fmt/format.h>

#include <charconv>

#include "tools/qvhost/commands/commands.h"
#include "tools/qvhost/preview/preview.h"

namespace qv::qvhost::commands {

namespace {

// Each side of an image, pixels: what the offscreen renderer makes.
constexpr int kMaxSidePixels = 8192;

// Splits at the first 'x' and hands both sides to ParseNumber, so "640x480x2" fails on its second
// part, "480x2". The sides are written straight to the outputs, so after false *width may already
// hold a new value.
bool ParseSize(const std::string& text, int* width, int* height, std::string* error) {
  const std::size_t x = text.find('x');
  // The search result is tested first because the substr calls depend on it. "640x" still gives a
  // valid, empty second part, which ParseNumber refuses.
  if (x == std::string::npos || !ParseNumber(std::string_view(text).substr(0, x), width) ||
      !ParseNumber(std::string_view(text).substr(x + 1), height) || *width < 1 || *height < 1 ||
      *width > kMaxSidePixels || *height > kMaxSidePixels) {
    *error = fmt::format("--size {}: expected WIDTHxHEIGHT, each 1 to 8192", text);
    return false;
  }
  return true;
}

}  // namespace

bool ParseNumber(std::string_view text, int* out) {
  // std::from_chars would accept a minus sign for an int, so it is refused here; it takes no plus
  // sign or leading space by itself.
  if (text.empty() || text.front() == '-') return false;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: ec catches a value too large for an int, such as 2147483648, and the
  // end pointer catches trailing characters, as in "12a".
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

// The middle rounds down: 0 to 9 gives 4. It knows nothing of a step, which is why ParseFrameRange
// works out its own.
bool FrameOfWord(std::string_view word, int first, int last, int* frame) {
  if (word == "first") {
    *frame = first;
  } else if (word == "last") {
    *frame = last;
  } else if (word == "middle") {
    *frame = first + (last - first) / 2;
  } else {
    return ParseNumber(word, frame);
  }
  return true;
}

namespace {

// What every frame option takes, for its messages.
constexpr const char* kFrameWords = "a frame is a number, \"first\", \"middle\" or \"last\"";
constexpr const char* kRangeForms =
    "expected FRAME, A-B, A- (to the last), -B (from the first) or - (all), with :STEP for "
    "every STEP-th frame (e.g. 0-1439:10)";

std::string FrameWordsText(const char* amongText, int first, int last) {
  return fmt::format("{}; {} are {}-{}", kFrameWords, amongText, first, last);
}

}  // namespace

// Cuts the step off at the first colon, splits the rest at the first dash and resolves each side
// through `word`. Among 0-100 by 10, "middle-:20" becomes first 50, last 100, step 20. The result
// is built in a local and copied out only after every check.
bool ParseFrameRange(std::string_view text, const FrameRange& among, const char* amongText,
                     const char* option, FrameRange* range, std::string* error) {
  const int first = among.first;
  // The last frame held, not the bound as typed: 0-1439 by 10 ends at 1430, and that is what
  // "last" means here.
  const int last = among.LastRun();
  // "middle" is the middle one of the frames `among` holds.
  const int middle = static_cast<int>(first + (among.Count() - 1) / 2 * among.step);
  // "middle" is caught before FrameOfWord, whose midpoint ignores the step: among 0-30 by 10 this
  // gives 10, where FrameOfWord would give 15, a frame not held.
  auto word = [&](std::string_view w, int* frame) {
    if (w == "middle") {
      *frame = middle;
      return true;
    }
    return FrameOfWord(w, first, last, frame);
  };
  // ParseFrameList strips the "option text: " prefix by its length, so the two formats must change
  // together.
  auto fail = [&](const std::string& why) {
    *error = fmt::format("{} {}: {}", option, text, why);
    return false;
  };
  std::string_view span = text;
  int step = 1;
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    span = text.substr(0, colon);
    // A step of 0 has to be refused here because FrameRange divides by it.
    if (!ParseNumber(text.substr(colon + 1), &step) || step < 1) {
      return fail(fmt::format("STEP must be a whole number of 1 or more; {}", kRangeForms));
    }
  }
  // Frame numbers have no sign, so a dash always separates the two ends.
  const std::size_t dash = span.find('-');
  // Without a dash both ends are the whole span, so "5" becomes the range 5 to 5.
  const std::string_view a = dash == std::string_view::npos ? span : span.substr(0, dash);
  const std::string_view b = dash == std::string_view::npos ? span : span.substr(dash + 1);
  // An end left out is the first or the last frame ("-" alone: all of them).
  const bool open = dash != std::string_view::npos;
  FrameRange r;
  r.step = step;
  // The comma expressions assign the open end and yield true. An empty end counts as open only
  // when there was a dash, so an empty text reaches `word` and is refused.
  if (!(a.empty() && open ? (r.first = first, true) : word(a, &r.first)) ||
      !(b.empty() && open ? (r.last = last, true) : word(b, &r.last))) {
    return fail(fmt::format("{}; {}", kRangeForms, FrameWordsText(amongText, first, last)));
  }
  // Tested before the bounds, so "50-" among 0-30 is reported as running backwards (50 after 30).
  if (r.last < r.first) {
    return fail(
        fmt::format("the range runs backwards ({} after {}); {}", r.first, r.last, kRangeForms));
  }
  // Only the ends are checked: a frame between two steps of `among` passes here, and
  // ParseFrameList tests for that itself.
  if (r.first < first || r.last > last) {
    if (!open && r.first == r.last) {
      return fail(fmt::format("frame {} is not among {} ({}-{})", r.first, amongText, first, last));
    }
    return fail(fmt::format("{} are {}-{}", amongText, first, last));
  }
  *range = r;
  return true;
}

// Items collect in a local list and are appended only once all of them have passed, which keeps
// *items unchanged on failure.
bool ParseFrameList(std::string_view text, const FrameRange& within, const char* option,
                    std::vector<FrameRange>* items, std::string* error, const char* withinText) {
  std::vector<FrameRange> chosen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last item the length is npos, which takes the rest of the text. An empty item, as in
    // "1,,2", is passed on and refused by ParseFrameRange.
    const std::string_view item =
        text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    FrameRange range;
    // The item's message already begins with the option and the item; that prefix is cut (the 3 is
    // a space, a colon and a space) before the whole list is put in front.
    if (!ParseFrameRange(item, within, withinText, option, &range, error)) {
      // Named by the whole list, and the item when there are several.
      if (item.size() != text.size()) {
        *error = fmt::format("{} {}: {:?}: {}", option, text, item,
                             error->substr(std::string_view(option).size() + item.size() + 3));
      }
      return false;
    }
    // A range without its own step takes the frames run within it.
    if (item.find(':') == std::string_view::npos && range.first != range.last) {
      // Moves the start up to the next frame held: within 0-100 by 10, 5-25 has offset 5 and
      // becomes 10-25 by 10, that is 10 and 20. ParseFrameRange has ensured range.first is not
      // below within.first, so the remainder is not negative.
      const int offset = (range.first - within.first) % within.step;
      if (offset != 0) range.first += within.step - offset;
      range.step = within.step;
      if (range.first > range.last) range.last = range.first;
    }
    // Every frame of the item must be run: its first on the run's step, and
    // its step a multiple of the run's.
    int offStep = -1;
    // Within 0-100 by 10, "0-40:15" starts on a held frame but fails on its step, and 15 is named.
    // Count() above 1 lets "0-5:15" pass, since it holds frame 0 alone.
    if (!within.Holds(range.first)) {
      offStep = range.first;
    } else if (range.Count() > 1 && range.step % within.step != 0) {
      offStep = range.first + range.step;
    }
    if (offStep >= 0) {
      *error = fmt::format("{} {}: frame {} is not among {} ({}-{}{})", option, text, offStep,
                           withinText, within.first, within.LastRun(),
                           within.step > 1 ? fmt::format(", every {}th", within.step) : "");
      return false;
    }
    chosen.push_back(range);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  items->insert(items->end(), chosen.begin(), chosen.end());
  return true;
}

// An empty list holds no frame.
bool AnyHolds(const std::vector<FrameRange>& items, int frame) {
  for (const FrameRange& r : items) {
    if (r.Holds(frame)) return true;
  }
  return false;
}

// The size is stored in *view before the camera is settled, so a false return can leave *view
// partly filled.
bool ResolveView(const ViewOptions& options, Scene& scene, View* view, std::string* error) {
  if (!ParseSize(options.size, &view->widthPixels, &view->heightPixels, error)) return false;
  if (options.overview && !options.cameraName.empty()) {
    *error = "--overview and --camera: give one or the other";
    return false;
  }
  view->camera = options.overview ? nullptr : PreviewCamera(scene, options.cameraName, error);
  // A null camera is an error only when a name was asked for. With the overview the name is empty
  // by now, so null passes and means the view from above.
  return options.cameraName.empty() || view->camera != nullptr;
}

}  // namespace qv::qvhost::commands
