// SPDX-License-Identifier: Apache-2.0
// scene.czml: the document and object packets laid out, then each frame's samples in their slots.
#include "tools/qvhost/export/czml_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include "tools/qvhost/export/json_text.h"
#include "tools/qvhost/export/number_text.h"
#include "tools/qvhost/export/slotted_text.h"
#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

namespace {

// A slot: the separator, then time and three numbers (position) or four (orientation), each
// at most kShortestDoubleChars with a comma between, and the line break.
constexpr std::size_t kPositionSlot = 1 + 4 * kShortestDoubleChars + 3 + 1;
constexpr std::size_t kOrientationSlot = 1 + 5 * kShortestDoubleChars + 4 + 1;

constexpr const char* kDescription =
    "Written by qvhost. Places are cartographicDegrees over WGS84: east longitude = -(the "
    "planet's longitude, which grows clockwise seen from above its north pole), latitude = "
    "latitude, height above the ellipsoid = height above the planet's sea; an object typed at "
    "planet longitude -7.5, latitude 46.5 is at 7.5 E, 46.5 N. Orientations turn the unit axes "
    "onto the object's (x forward, z up; a camera's view and up) in the Earth-fixed frame, "
    "carried through the east-north-up frames at the place: a rotation, never a mirror. Times "
    "are seconds after the epoch, the instant of frame 0.";

// Callers add no quotes of their own, so the returned text has to carry them.
std::string Json(const std::string& s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

// WriteShortest returns the end of what it wrote, so the braces build the string from a pointer
// pair and need no terminator.
std::string Number(double v) {
  char buffer[kShortestDoubleRoom];
  return {buffer, WriteShortest(buffer, v)};
}

// Entity ids: the names, with " #2", " #3" after a name met before.
std::vector<std::string> UniqueIds(const std::vector<TrackedObject>& objects) {
  std::vector<std::string> ids;
  std::unordered_map<std::string, int> seen;
  for (const TrackedObject& o : objects) {
    // A new name starts at 0 and is counted first, so "A", "A", "B" give "A", "A #2", "B".
    const int n = ++seen[o.Name];
    ids.push_back(n == 1 ? o.Name : fmt::format("{} #{}", o.Name, n));
  }
  return ids;
}

std::string Rgba(bool camera) { return camera ? "[255,214,0,255]" : "[240,240,240,255]"; }

// `out` followed by each piece.
void Append(std::string& out, std::initializer_list<std::string_view> pieces) {
  // The views may point into temporaries, such as the strings Json returns; they live until the
  // whole call ends, and the text has been copied by then.
  for (const std::string_view piece : pieces) out.append(piece);
}

}  // namespace

// The sizes come from the member objects_, since the parameter of that name without the underscore
// has been moved from. This relies on objects_ being declared before finite_ and previous_.
CzmlWriter::CzmlWriter(std::vector<TrackedObject> objects, GeoRun run)
    : objects_(std::move(objects)),
      run_(std::move(run)),
      text_(std::make_unique<SlottedText>()),
      finite_(objects_.size()),
      previous_(objects_.size()) {}

// Defined here because the header only declares SlottedText, and unique_ptr needs the complete
// type to delete it.
CzmlWriter::~CzmlWriter() = default;

// Alternates fixed text with regions of slots: the document packet, then for each object a
// position region and an orientation region. Object o therefore owns regions 2o and 2o + 1, which
// AddFrame counts on. `head` gathers the text up to the next region.
bool CzmlWriter::Begin(OutputFile& file, std::string* error) {
  const std::string epoch = Json(FormatUtc(run_.Epoch));
  // The interval covers the first and the last sample whatever the rounding to microseconds.
  const std::string start =
      FormatUtc(AddSeconds(run_.Epoch, run_.FrameTime(run_.First)), Rounding::kDown);
  const std::string stop =
      FormatUtc(AddSeconds(run_.Epoch, run_.FrameTime(run_.Last)), Rounding::kUp);
  // One interval serves both the clock and every object's availability, so the objects exist for
  // exactly the span the clock plays.
  const std::string interval = Json(start + "/" + stop);
  // Seconds between two samples.
  const double step = static_cast<double>(run_.Step) / run_.FrameRate;
  std::string head = "[\n{\"id\":\"document\",\"name\":" + Json(run_.SceneName) +
                     ",\"version\":\"1.0\",\"description\":" + Json(kDescription) +
                     ",\n \"clock\":{\"interval\":" + interval + ",\"currentTime\":" + Json(start) +
                     ",\"multiplier\":" + Number(step) +
                     ",\"range\":\"LOOP_STOP\",\"step\":\"TICK_DEPENDENT\"}}";
  const std::vector<std::string> ids = UniqueIds(objects_);
  // The trail reaches back over the whole run.
  const std::string trail = Number(run_.FrameTime(run_.Last) - run_.FrameTime(run_.First) + step);
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const TrackedObject& t = objects_[o];
    const std::string colour = Rgba(t.IsCamera);
    // Each object packet opens with a comma, which is valid because the document packet always
    // comes before it.
    Append(head,
           {",\n{\"id\":",
            Json(ids[o]),
            ",\"name\":",
            Json(t.Name),
            ",\"description\":",
            Json(fmt::format("{} ({})", t.Name, t.TypeName)),
            ",\"availability\":",
            interval,
            ",\n \"point\":{\"pixelSize\":8,\"color\":{\"rgba\":",
            colour,
            "},\"outlineColor\":{\"rgba\":[0,0,0,255]},\"outlineWidth\":1}",
            ",\n \"label\":{\"text\":",
            Json(t.Name),
            ",\"font\":\"14px sans-serif\",\"style\":\"FILL_AND_OUTLINE\",\"fillColor\":{\"rgba\":",
            colour,
            "},\"outlineColor\":{\"rgba\":[0,0,0,255]},\"outlineWidth\":2,",
            "\"horizontalOrigin\":\"LEFT\",\"pixelOffset\":{\"cartesian2\":[8,-8]}}",
            ",\n \"path\":{\"leadTime\":0,\"trailTime\":",
            trail,
            ",\"resolution\":",
            Number(step),
            ",\"width\":2,\"material\":{\"solidColor\":{\"color\":{\"rgba\":",
            colour,
            "}}}}",
            ",\n \"position\":{\"epoch\":",
            epoch,
            ",\"cartographicDegrees\":[\n"});
    text_->AddText(std::move(head));
    text_->AddRegion(kPositionSlot);
    text_->AddText("]},\n \"orientation\":{\"epoch\":" + epoch + ",\"unitQuaternion\":[\n");
    text_->AddRegion(kOrientationSlot);
    // Closes the quaternion array, the orientation and the packet. It is carried into the next
    // object's text, or into the final text after the loop.
    head = "]}}";
  }
  // Without objects `head` still holds the document packet, so the array is closed properly then
  // too.
  text_->AddText(head + "\n]\n");
  return text_->Begin(file, run_.Frames(), error);
}

// `row` needs one sample per object, in the order of objects_. Calls must follow the frame order,
// as the separator and the quaternion signs depend on the call before.
bool CzmlWriter::AddFrame(std::int64_t frame, const std::vector<ObjectSample>& row,
                          std::string* error) {
  // The first sample gets a space in place of the comma, so the array does not open with one and
  // the slot keeps its layout. added_ counts calls, so this also holds for a run that starts at
  // frame 100.
  const char separator = added_ == 0 ? ' ' : ',';
  char timeText[kShortestDoubleRoom];
  // The time is formatted once and copied into both slots of every object.
  const std::size_t timeLength =
      static_cast<std::size_t>(WriteShortest(timeText, run_.FrameTime(frame)) - timeText);
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const bool camera = objects_[o].IsCamera;
    const GeoSample g = GeoSampleOf(finite_.Of(o, row[o], camera), camera, run_.SeaRadiusMetres);
    // q and -q are the same rotation, but a reader interpolating between opposite signs would take
    // the long way round. The first frame has no predecessor and is used as it is.
    const geo::Quaternion q =
        added_ == 0 ? g.EarthOrientation : geo::NearerSign(g.EarthOrientation, previous_[o]);
    // Keeps the quaternion as written, with its chosen sign, so that the next frame is compared
    // with what the file holds.
    previous_[o] = q;
    const int positionRegion = static_cast<int>(2 * o);
    // The numbering follows the order in which Begin added the regions: object 3 has 6 and 7.
    for (int region : {positionRegion, positionRegion + 1}) {
      char* p = text_->Slot(region);
      *p++ = separator;
      p = std::copy_n(timeText, timeLength, p);
      auto number = [&p](double v) {
        *p++ = ',';
        // p is captured by reference, so each number moves the write position on for the next.
        p = WriteShortest(p, v);
      };
      if (region == positionRegion) {
        // Longitude comes before latitude, the order cartographicDegrees requires.
        number(g.Place.Geographic.LongitudeDegrees);
        number(g.Place.Geographic.LatitudeDegrees);
        number(g.Place.Geographic.HeightMetres);
      } else {
        // The scalar part goes last, as unitQuaternion expects.
        number(q.X);
        number(q.Y);
        number(q.Z);
        number(q.W);
      }
      // p marks the end of the text written. The line break that the slot size allows for is not
      // written here but left to Filled, like the padding.
      if (!text_->Filled(region, p, error)) return false;
    }
  }
  // Reached only when every object's slots were filled; a failure returns earlier and leaves the
  // count alone.
  ++added_;
  return true;
}

bool CzmlWriter::Finish(std::string* error) { return text_->Finish(error); }

}  // namespace qv::qvhost
