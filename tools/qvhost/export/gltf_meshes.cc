// SPDX-License-Identifier: Apache-2.0
// The glTF scene's meshes: grids of triangles, lines and strips appended to the buffer.
#include "tools/qvhost/export/gltf_meshes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "host/mojo/core.h"
#include "host/mojo/space_curve_object.h"

namespace qv::qvhost {

namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();

std::string Attribute(const char* name, int accessor) {
  return "\"" + std::string(name) + "\":" + std::to_string(accessor);
}

// The two triangles of every cell of a grid of rows x columns points stored
// row by row: (r, c) (r, c+1) (r+1, c+1) and (r, c) (r+1, c+1) (r+1, c).
std::vector<uint16_t> GridTriangles(int rows, int columns) {
  std::vector<uint16_t> indices;
  auto at = [columns](int r, int c) { return static_cast<uint16_t>(r * columns + c); };
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < columns; ++c) {
      for (uint16_t v :
           {at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r, c), at(r + 1, c + 1), at(r + 1, c)}) {
        indices.push_back(v);
      }
    }
  }
  return indices;
}

// A mesh of triangles over points with their normals.
bool TriangleMesh(BufferAccessors& buffer, const char* name, const std::vector<float>& positions,
                  const std::vector<float>& normals, const std::vector<uint16_t>& indices,
                  GltfMesh* mesh, std::string* error) {
  const int p = buffer.AppendFloats(positions, 3, Bounds::kStated, error);
  const int n = buffer.AppendFloats(normals, 3, Bounds::kOmitted, error);
  const int i = buffer.AppendIndices(indices, error);
  if (p < 0 || n < 0 || i < 0) return false;
  mesh->Name = name;
  mesh->Attributes = Attribute("POSITION", p) + "," + Attribute("NORMAL", n);
  mesh->Indices = i;
  mesh->Mode = 4;
  return true;
}

// The grid depends only on the local frame, the size and the planet (its
// radius and mountains), and costs some 4,000 terrain heights: the last one
// made in this thread is kept, with those inputs bit for bit, and used
// again when an export of the same scene asks for the same ground (a host
// exporting a scene more than once, the export benchmark). One grid, so the
// memory does not grow.
struct GroundGridMemo {
  std::vector<std::uint64_t> key;  // the inputs' bits
  bool drawn = false;
  std::vector<float> positions;
  std::vector<float> normals;
};

constexpr int kGroundPoints = 65;  // along each side

std::vector<std::uint64_t> GroundKey(const LocalFrame& frame, double halfSideMetres) {
  std::vector<std::uint64_t> key;
  for (const Vec3d& v : {frame.Origin, frame.X, frame.Y, frame.Z}) {
    for (double d : {v.x, v.y, v.z}) key.push_back(std::bit_cast<std::uint64_t>(d));
  }
  key.push_back(std::bit_cast<std::uint64_t>(halfSideMetres));
  key.push_back(std::bit_cast<std::uint64_t>(globalCore->PlanetRadius()));
  for (const Mountain& m : globalCore->Mountains()) {
    for (double d : {m.LongitudeDegrees, m.LatitudeDegrees, m.HeightMetres, m.WidthDegrees}) {
      key.push_back(std::bit_cast<std::uint64_t>(d));
    }
  }
  return key;
}

// The grid's points and their normals (from the neighbouring points) into
// `memo`; not drawn when a point is beyond 32-bit floats.
void MakeGroundGrid(const LocalFrame& frame, double halfSideMetres, GroundGridMemo& memo) {
  constexpr int kN = kGroundPoints;
  memo.drawn = false;
  memo.positions.clear();
  memo.normals.clear();
  memo.positions.reserve(std::size_t{3} * kN * kN);
  memo.normals.reserve(std::size_t{3} * kN * kN);
  const std::vector<Vec3d> points = GroundGrid(
      frame, halfSideMetres, kN, [](const Vec3d& d) { return globalCore->PlanetHeight(d, 1.0); });
  auto at = [&](int row, int column) {
    return points[static_cast<std::size_t>(std::clamp(row, 0, kN - 1)) * kN +
                  static_cast<std::size_t>(std::clamp(column, 0, kN - 1))];
  };
  for (int row = 0; row < kN; ++row) {
    for (int column = 0; column < kN; ++column) {
      const Vec3d p = at(row, column);
      // Rows run north (-Z), columns east (+X): east x north is up.
      const Vec3d east = at(row, column + 1) - at(row, column - 1);
      const Vec3d north = at(row + 1, column) - at(row - 1, column);
      Vec3d n = east.Cross(north);
      n = n.LengthSquared() > 0.0 ? n / n.Length() : Vec3d{0, 1, 0};
      // Far from any planet the ground is not drawn rather than overflow.
      if (!(std::fabs(p.x) <= kFloatMax && std::fabs(p.y) <= kFloatMax &&
            std::fabs(p.z) <= kFloatMax)) {
        return;
      }
      for (double v : {p.x, p.y, p.z}) memo.positions.push_back(static_cast<float>(v));
      for (double v : {n.x, n.y, n.z}) memo.normals.push_back(static_cast<float>(v));
    }
  }
  memo.drawn = true;
}

}  // namespace

bool PlanetMesh(BufferAccessors& buffer, double radiusMetres, GltfMesh* mesh, std::string* error) {
  constexpr int kSegments = 48;
  constexpr int kRings = 24;
  std::vector<float> positions;
  std::vector<float> normals;
  for (int i = 0; i <= kRings; ++i) {
    const double lat = std::numbers::pi * (static_cast<double>(i) / kRings - 0.5);
    for (int j = 0; j <= kSegments; ++j) {
      const double lon = 2.0 * std::numbers::pi * j / kSegments;
      const Vec3d n{std::sin(lon) * std::cos(lat), std::cos(lon) * std::cos(lat), std::sin(lat)};
      for (double v : {n.x, n.y, n.z}) normals.push_back(static_cast<float>(v));
      for (double v : {n.x * radiusMetres, n.y * radiusMetres, n.z * radiusMetres}) {
        positions.push_back(static_cast<float>(v));
      }
    }
  }
  // Counter-clockwise seen from outside: longitude grows clockwise about +z
  // here, so the grid's winding runs against it.
  return TriangleMesh(buffer, "Planet", positions, normals,
                      GridTriangles(kRings + 1, kSegments + 1), mesh, error);
}

bool GroundMesh(BufferAccessors& buffer, const LocalFrame& frame, double halfSideMetres,
                GltfMesh* mesh, std::string* error) {
  thread_local GroundGridMemo memo;
  std::vector<std::uint64_t> key = GroundKey(frame, halfSideMetres);
  if (key != memo.key) {
    memo.key.clear();  // invalid until the grid is complete
    MakeGroundGrid(frame, halfSideMetres, memo);
    memo.key = std::move(key);
  }
  if (!memo.drawn) return true;
  // Counter-clockwise seen from above (+Y).
  static const std::vector<uint16_t> kTriangles = GridTriangles(kGroundPoints, kGroundPoints);
  return TriangleMesh(buffer, "Ground", memo.positions, memo.normals, kTriangles, mesh, error);
}

bool TripodMesh(BufferAccessors& buffer, GltfMesh* mesh, std::string* error) {
  const std::vector<float> positions = {0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 10};
  const std::vector<float> colours = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  const int p = buffer.AppendFloats(positions, 3, Bounds::kStated, error);
  const int c = buffer.AppendFloats(colours, 3, Bounds::kOmitted, error);
  if (p < 0 || c < 0) return false;
  mesh->Name = "Axes";
  mesh->Attributes = Attribute("POSITION", p) + "," + Attribute("COLOR_0", c);
  mesh->Mode = 1;
  return true;
}

bool CurvePoints(SpaceCurveObject& curve, std::vector<float>* points) {
  points->clear();
  if (!curve.IsCurveValid()) return false;
  constexpr int kPoints = 256;
  const double length = curve.CurveLength();
  for (int i = 0; i < kPoints; ++i) {
    Vec3d p;
    curve.PointAtLength(length * i / (kPoints - 1), &p, nullptr, nullptr);
    for (double v : {p.x, p.y, p.z}) {
      if (!(std::fabs(v) <= kFloatMax)) {
        points->clear();
        return false;
      }
      points->push_back(static_cast<float>(v));
    }
  }
  return true;
}

bool CurveMesh(BufferAccessors& buffer, const std::vector<float>& points, const std::string& name,
               GltfMesh* mesh, std::string* error) {
  const int p = buffer.AppendFloats(points, 3, Bounds::kStated, error);
  if (p < 0) return false;
  mesh->Name = name;
  mesh->Attributes = Attribute("POSITION", p);
  mesh->Mode = 3;
  return true;
}

}  // namespace qv::qvhost
