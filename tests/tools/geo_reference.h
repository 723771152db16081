// SPDX-License-Identifier: Apache-2.0
// The geographic outputs' expected values, computed apart from tools/qvhost/geo with
// GeographicLib (places, frames) and Eigen (quaternions), from tracks.csv's cartesian columns.
//
// What is ours here is only the convention being checked (the planet's longitude negated, the
// sea as the ellipsoid, directions kept in east-north-up, heading/pitch/roll as docs/qvhost.md
// defines them); every conversion is GeographicLib's:
//   - the planet place: GeographicLib::Geocentric on a sphere of the sea radius (flattening 0),
//     fed the planet point with x and y swapped, so that its longitude atan2(Y, X) is the
//     planet's atan2(x, y); its rotation matrix gives the planet's local frame (its east, in
//     the swapped space, is the direction of increasing planet longitude, the planet's west);
//   - the globe: GeographicLib::Geocentric::WGS84(), Forward, with its east-north-up matrix.
#pragma once

#include <Eigen/Geometry>
#include <GeographicLib/Geocentric.hpp>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace qv::qvhost::test {

struct Reference {
  bool HasPlace = false;
  double PlanetLongitude = 0.0;  // degrees, the planet's own convention
  double Latitude = 0.0;         // degrees
  double Height = 0.0;           // metres above the sea
  double EastLongitude = 0.0;    // degrees, the globe's
  Eigen::Vector3d EarthFixed = Eigen::Vector3d::Zero();
  // The planet's and the globe's east-north-up frames as columns.
  Eigen::Matrix3d PlanetEnu = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d EarthEnu = Eigen::Matrix3d::Identity();
  bool HasAttitude = false;
  double Heading = 0.0;  // degrees
  double Pitch = 0.0;
  double Roll = 0.0;
  // The attitude's axes (x forward, z up, y = z x x) in the Earth-fixed frame.
  Eigen::Quaterniond Orientation = Eigen::Quaterniond::Identity();
};

constexpr double kReferenceDegree = 0.017453292519943295;

// Where `planetPoint` lands (heights over a sea `seaRadius` from the centre) and how the
// attitude of `forward` and `up` (planet vectors) shows there.
inline Reference ReferenceOf(const Eigen::Vector3d& planetPoint, const Eigen::Vector3d& forward,
                             const Eigen::Vector3d& up, double seaRadius) {
  Reference r;
  r.HasPlace = planetPoint.norm() >= 1e-5;
  Eigen::Matrix3d westNorthUp = Eigen::Matrix3d::Identity();
  if (r.HasPlace) {
    const GeographicLib::Geocentric sphere(seaRadius, 0.0);
    std::vector<double> m(9);
    sphere.Reverse(planetPoint.y(), planetPoint.x(), planetPoint.z(), r.Latitude, r.PlanetLongitude,
                   r.Height, m);
    // m is row-major, columns east', north', up' in the swapped space; swap rows 0 and 1 back.
    for (std::size_t c = 0; c < 3; ++c) {
      const auto column = static_cast<Eigen::Index>(c);
      westNorthUp(0, column) = m[3 + c];
      westNorthUp(1, column) = m[c];
      westNorthUp(2, column) = m[6 + c];
    }
  } else {
    // The centre has no direction: it is written at longitude 0, latitude 0, the centre's
    // height below the sea, with that place's frame (west +x, north +z, up +y).
    r.Height = -seaRadius;
    westNorthUp << 1, 0, 0, 0, 0, 1, 0, 1, 0;
  }
  r.PlanetEnu.col(0) = -westNorthUp.col(0);
  r.PlanetEnu.col(1) = westNorthUp.col(1);
  r.PlanetEnu.col(2) = westNorthUp.col(2);
  r.EastLongitude = -r.PlanetLongitude;
  std::vector<double> e(9);
  GeographicLib::Geocentric::WGS84().Forward(r.Latitude, r.EastLongitude, r.Height,
                                             r.EarthFixed.x(), r.EarthFixed.y(), r.EarthFixed.z(),
                                             e);
  r.EarthEnu = Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(e.data());

  // The attitude, in the planet's east-north-up components, which the globe's frame keeps.
  const Eigen::Vector3d f = r.PlanetEnu.transpose() * forward;
  const Eigen::Vector3d u = r.PlanetEnu.transpose() * up;
  if (!f.allFinite() || !u.allFinite() || f.norm() == 0.0) return r;
  const Eigen::Vector3d x = f.normalized();
  const Eigen::Vector3d across = u - x * x.dot(u);
  if (!(across.norm() > 1e-12 * u.norm())) return r;
  const Eigen::Vector3d z = across.normalized();
  const Eigen::Vector3d right = x.cross(z);
  r.HasAttitude = true;
  const double horizontal = std::hypot(x.x(), x.y());
  r.Pitch = std::atan2(x.z(), horizontal) / kReferenceDegree;
  double heading;
  if (horizontal > 1e-12) {
    heading = std::atan2(x.x(), x.y());
    r.Roll = std::atan2(-right.z(), z.z()) / kReferenceDegree;
  } else {
    heading = std::atan2(-right.y(), right.x());
  }
  r.Heading = std::fmod(heading / kReferenceDegree + 360.0, 360.0);
  Eigen::Matrix3d axes;
  axes.col(0) = r.EarthEnu * x;
  axes.col(2) = r.EarthEnu * z;
  axes.col(1) = axes.col(2).cross(axes.col(0));
  r.Orientation = Eigen::Quaterniond(axes);
  return r;
}

// The smaller difference of two angles in degrees, taken round the circle.
inline double AngleDifference(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::fmin(d, 360.0 - d);
}

// One tracks.csv row, by column name.
using CsvRow = std::map<std::string, std::string>;

inline Eigen::Vector3d CsvVector(const CsvRow& row, const std::string& stem) {
  return {std::stod(row.at(stem + "_x")), std::stod(row.at(stem + "_y")),
          std::stod(row.at(stem + "_z"))};
}

// The reference of a tracks.csv row: a camera's view and up, another object's x and z axes.
inline Reference ReferenceOfRow(const CsvRow& row, double seaRadius) {
  const bool camera = !row.at("view_x").empty();
  return ReferenceOf(CsvVector(row, "position"), CsvVector(row, camera ? "view" : "x_axis"),
                     CsvVector(row, camera ? "up" : "z_axis"), seaRadius);
}

}  // namespace qv::qvhost::test
