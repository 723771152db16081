// SPDX-License-Identifier: Apache-2.0
// GeoSample: a sample's place, angles and Earth-fixed orientation, from tools/qvhost/geo.
#include "tools/qvhost/export/geo_sample.h"

#include "host/mojo/core.h"

namespace qv::qvhost {

GeoSample GeoSampleOf(const ObjectSample& sample, bool camera, double seaRadiusMetres) {
  GeoSample g;
  g.Place = geo::GlobePlaceOf(sample.Transform.Row(3), seaRadiusMetres);
  const Vec3d forward = camera ? sample.View : sample.Transform.Row(0);
  const Vec3d up = camera ? sample.Up : sample.Transform.Row(2);
  const geo::Enu& frame = g.Place.PlanetFrame;
  Vec3d x;
  Vec3d y;
  Vec3d z;
  // At the planet centre the frames are those at longitude 0, latitude 0 (GlobePlaceOf).
  g.HasAttitude = geo::AttitudeAxes(frame.Components(forward), frame.Components(up), &x, &y, &z) &&
                  geo::HeadingPitchRollOf(x, z, &g.Angles);
  if (!g.HasAttitude) {
    // Heading 0, pitch 0, roll 0: forward north, up up, left west.
    x = {0, 1, 0};
    y = {-1, 0, 0};
    z = {0, 0, 1};
  }
  // x, y, z are east-north-up components; the globe's frame at the place keeps them.
  const geo::Enu& earth = g.Place.EarthFrame;
  g.EarthOrientation =
      geo::QuaternionFromColumns(earth.Vector(x), earth.Vector(y), earth.Vector(z));
  return g;
}

double SeaRadiusMetres() { return globalCore->PlanetRadius() + globalCore->SeaLevel(); }

}  // namespace qv::qvhost
