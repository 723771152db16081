// SPDX-License-Identifier: Apache-2.0
// scene.czml: the run as CZML 1.0 for web globes, written as the frames come.
//
// Conventions (docs/qvhost.md, "scene.czml"):
//   - places are "cartographicDegrees" [time, longitude, latitude, height] over WGS84:
//     longitude east-positive, the planet's longitude negated (the planet's grows clockwise
//     seen from above its north pole), latitude as it is, height in metres above the
//     ellipsoid, the planet's height above its sea. Example: an object typed at planet
//     longitude -7.5, latitude 46.5, 351 m above the sea is at [t, 7.5, 46.5, 351];
//   - "orientation" is a "unitQuaternion" [time, x, y, z, w] that turns the unit axes onto
//     the object's axes in the Earth-fixed frame: x its forward, z its up, y = z x x (a
//     camera: its view and up; another object: its own x and z axes), carried from the
//     planet's east-north-up frame at the place into the globe's at the mapped place (a
//     rotation, never a mirror; geo.h). Neighbouring quaternions keep one sign;
//   - times are seconds after each property's "epoch", the instant of frame 0 (--epoch;
//     by default 2000-01-01T12:00:00Z): frame f at f / frameRate s;
//   - the document packet's clock runs over the exported frames, one frame per tick
//     (TICK_DEPENDENT, multiplier 1 / frameRate s), looping;
//   - every tracked object (and camera) is a packet, its id the object's name (with " #2",
//     " #3" after names met before): its name as a label, a point, and a path drawing its
//     trail; an object at the planet centre, which has no longitude or
//     latitude, stands at longitude 0, latitude 0, the centre's height below the sea.
//
// Every packet holds all its samples, written at offsets fixed before the first frame in
// slots padded with spaces (slotted_text.h); what the writer holds does not grow with the
// frames.
//
// Uses: the samples, geo_sample.h, SlottedText, json_text.h's strings and number_text.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/geo_sample.h"

namespace qv::qvhost {

class OutputFile;
class SlottedText;

class CzmlWriter {
 public:
  CzmlWriter(std::vector<TrackedObject> objects, GeoRun run);
  ~CzmlWriter();
  CzmlWriter(const CzmlWriter&) = delete;
  CzmlWriter& operator=(const CzmlWriter&) = delete;

  // Lays the document out in `file` (a new empty file that outlives the writer).
  bool Begin(OutputFile& file, std::string* error);
  // The samples of the next frame (frames First..Last, in order).
  bool AddFrame(std::int64_t frame, const std::vector<ObjectSample>& row, std::string* error);
  // After the last frame.
  bool Finish(std::string* error);
  // After Begin: the document's layout, its regions of slots.
  const SlottedText& Layout() const { return *text_; }

 private:
  std::vector<TrackedObject> objects_;
  GeoRun run_;
  std::unique_ptr<SlottedText> text_;
  FiniteSamples finite_;
  std::vector<geo::Quaternion> previous_;
  std::int64_t added_ = 0;
};

}  // namespace qv::qvhost
