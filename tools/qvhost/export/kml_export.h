// SPDX-License-Identifier: Apache-2.0
// tour.kml: the run as KML 2.2 with the gx extensions for desktop globes, written as the
// frames come: a tour per camera, a track per object.
//
// Conventions (docs/qvhost.md, "tour.kml"):
//   - longitude, latitude and altitude over WGS84: longitude east-positive, the planet's
//     longitude negated (the planet's grows clockwise seen from above its north pole),
//     latitude as it is, altitude in metres above the ellipsoid ("absolute"), the planet's
//     height above its sea. Example: an object typed at planet longitude -7.5, latitude 46.5,
//     351 m above the sea is at <gx:coord>7.5 46.5 351</gx:coord>;
//   - a camera's <Camera> in KML's terms: heading clockwise from north towards east, tilt
//     the angle of the view from straight down (0 looks down, 90 at the horizon: tilt =
//     pitch + 90), roll about the view, positive when the up leans to the right (geo.h's
//     heading, pitch and roll of the camera's view and up, which the globe's east-north-up
//     frame keeps from the planet's);
//   - times (<when>) are UTC, frame f at f / frameRate s after the epoch, the instant of
//     frame 0 (--epoch; by default 2000-01-01T12:00:00Z), rounded to microseconds;
//   - per camera a <gx:Tour> of one <gx:FlyTo> per frame (duration one frame, smooth), each
//     Camera with the frame's time (gx:TimeStamp) so that the tracks move with the tour;
//     per object (cameras too) a Placemark with a <gx:Track> of <when> and <gx:coord>. An
//     object at the planet centre, which has no longitude or latitude, stands at longitude
//     0, latitude 0, the centre's height below the sea.
//
// The tours' steps and the tracks' entries are written at offsets fixed before the first
// frame in slots padded with spaces (slotted_text.h); what the writer holds does not grow
// with the frames.
//
// Uses: the samples, geo_sample.h, SlottedText, number_text.h and utc_time.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/geo_sample.h"

namespace qv::qvhost {

class OutputFile;
class SlottedText;

class KmlWriter {
 public:
  KmlWriter(std::vector<TrackedObject> objects, GeoRun run);
  ~KmlWriter();
  KmlWriter(const KmlWriter&) = delete;
  KmlWriter& operator=(const KmlWriter&) = delete;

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
  // Each camera's tour region, -1 for other objects; each object's first track region.
  std::vector<int> tourRegion_;
  std::vector<int> trackRegion_;
  std::string flyToHead_;
};

}  // namespace qv::qvhost
