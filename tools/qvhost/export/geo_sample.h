// SPDX-License-Identifier: Apache-2.0
// GeoSample: one object at one frame as the geographic outputs write it (tracks.csv's
// longitude/latitude/height and heading/pitch/roll, scene.czml, tour.kml).
//
// The attitude is a forward and an up direction: a camera's view and up; for another object
// its own x axis and z axis (rows 0 and 2 of its transform; an object placed with "at" thus
// faces north, level). Its axes (x forward, z up, y = z x x to the left) are what scene.czml's
// orientation turns onto the globe. The mapping and the angles are tools/qvhost/geo's.
//
// Uses: the samples and geo/.
#pragma once

#include <cstdint>
#include <string>

#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/utc_time.h"
#include "tools/qvhost/geo/geo.h"

namespace qv::qvhost {

struct GeoSample {
  // The place (geo::GlobePlace: at the planet centre, or for a position that is not finite,
  // HasPlace is false).
  geo::GlobePlace Place;
  // False when the forward or up is degenerate (zero, along each other, not finite): then
  // the angles are 0 and the axes those of heading 0, pitch 0, roll 0 at the place. Without
  // a place (the centre) the angles are taken in the frame at longitude 0, latitude 0 where
  // the globe documents put it; tracks.csv leaves them empty there.
  bool HasAttitude = false;
  geo::HeadingPitchRoll Angles;
  // The attitude's axes in the Earth-fixed frame, as a rotation of the unit axes.
  geo::Quaternion EarthOrientation;

  // Whether the tracks' heading, pitch and roll have a value: a place and an attitude (the
  // longitude, latitude and height have one where Place.HasPlace).
  bool HasTrackAngles() const { return Place.HasPlace && HasAttitude; }
};

// `sample` of a camera or not, heights over a sea `seaRadiusMetres` from the centre.
GeoSample GeoSampleOf(const ObjectSample& sample, bool camera, double seaRadiusMetres);

// The radius of the host core's sea: PlanetRadius() + SeaLevel().
double SeaRadiusMetres();

// What the globe documents (scene.czml, tour.kml) know of a run besides its objects.
struct GeoRun {
  // The scene's name, the document's title.
  std::string SceneName;
  // The instant of frame 0: frame f is FrameTime(f) = f / FrameRate seconds after it.
  UtcInstant Epoch;
  double FrameRate = 24.0;
  // The frames written: First, First + Step, ... Last (on the step).
  std::int64_t First = 0;
  std::int64_t Last = 0;
  std::int64_t Step = 1;
  double SeaRadiusMetres = 6371000.0;
  std::int64_t Frames() const { return (Last - First) / Step + 1; }
  double FrameTime(std::int64_t frame) const { return static_cast<double>(frame) / FrameRate; }
};

// Non-finite samples as the globe documents write them: the object's previous finite one
// (the planet centre, level, before any), as scene.gltf does.
class FiniteSamples {
 public:
  explicit FiniteSamples(std::size_t objects) : last_(objects) {}
  const ObjectSample& Of(std::size_t object, const ObjectSample& sample, bool camera) {
    if (IsFinite(sample, camera)) last_[object] = sample;
    return last_[object];
  }

 private:
  std::vector<ObjectSample> last_;
};

}  // namespace qv::qvhost
