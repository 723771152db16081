// SPDX-License-Identifier: Apache-2.0
// glTF 2.0 export: frame blocks written into scene.bin at fixed offsets, meshes, the JSON text.
#include "tools/qvhost/export/gltf_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "host/mojo/core.h"
#include "host/mojo/object.h"
#include "host/mojo/space_curve_object.h"
#include "host/mojoutil/matrix.h"
#include "tools/qvhost/export/local_frame.h"
#include "tools/qvhost/export/number_text.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost {

namespace {

using Quaternion = std::array<double, 4>;  // x, y, z, w as glTF orders them

constexpr int kFloat = 5126;          // componentType FLOAT
constexpr int kUnsignedShort = 5123;  // componentType UNSIGNED_SHORT
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
// The frames held before they are written: at least this many bytes' worth
// (and at least 16 frames however many objects), never more than the run.
constexpr std::size_t kBlockBytes = 16u << 20;
constexpr std::int64_t kMinBlockFrames = 16;
constexpr double kFloatMax = std::numeric_limits<float>::max();

Vec3d Unit(const Vec3d& v) {
  const double l = v.Length();
  return l > 0.0 ? v / l : Vec3d{0, 0, 0};
}

// The rotation whose matrix (column-vector convention) has columns c0, c1,
// c2, an orthonormal right-handed set. Shepperd's method: divide by the
// largest of the four candidates for numerical safety.
Quaternion FromColumns(const Vec3d& c0, const Vec3d& c1, const Vec3d& c2) {
  // r[i][j]: row i, column j.
  const double r[3][3] = {{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}};
  const double trace = r[0][0] + r[1][1] + r[2][2];
  Quaternion q;
  if (trace > 0.0) {
    const double s = 2.0 * std::sqrt(trace + 1.0);
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25 * s};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    q = {0.25 * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
    q = {(r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s, (r[1][0] - r[0][1]) / s};
  }
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& v : q) v /= n;
  return q;
}

struct Trs {
  Vec3d Translation;
  Quaternion Rotation{0, 0, 0, 1};
  Vec3d Scale{1, 1, 1};
};

// An object's transform as translation, rotation and scale. The rows are
// made orthonormal (Gram-Schmidt in row order) for the rotation; objects
// write orthogonal rows, so nothing is lost but rounding.
Trs FromTransform(const Matrix& m) {
  Trs t;
  t.Translation = m.Row(3);
  const Vec3d r0 = m.Row(0);
  const Vec3d r1 = m.Row(1);
  const Vec3d r2 = m.Row(2);
  Vec3d u0 = Unit(r0);
  Vec3d u1 = Unit(r1 - u0 * u0.Dot(r1));
  if (u0.LengthSquared() == 0.0 || u1.LengthSquared() == 0.0) return t;  // collapsed: identity
  const Vec3d u2 = u0.Cross(u1);
  t.Scale = {r0.Length(), r1.Length(), r2.Length()};
  if (u2.Dot(r2) < 0.0) t.Scale.z = -t.Scale.z;
  t.Rotation = FromColumns(u0, u1, u2);
  return t;
}

// glTF's camera looks down -Z with +Y up.
Trs FromCameraPose(const Vec3d& position, const Vec3d& view, const Vec3d& up) {
  Trs t;
  t.Translation = position;
  const Vec3d v = Unit(view);
  const Vec3d u = Unit(up - v * v.Dot(up));
  t.Rotation = FromColumns(v.Cross(u), u, -v);
  return t;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  return v[mid];
}

// ---- JSON text ------------------------------------------------------------------

void Number(std::string& out, double v) {
  char buffer[kShortestDoubleRoom];
  out.append(buffer, WriteShortest(buffer, v));
}

void Integer(std::string& out, std::uint64_t v) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

// A JSON string: quotes, backslashes and control characters escaped; the
// rest (UTF-8) as it is.
void Text(std::string& out, const std::string& s) {
  out += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

void Numbers(std::string& out, const double* v, int n) {
  out += '[';
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    Number(out, v[i]);
  }
  out += ']';
}

struct AccessorInfo {
  int View = 0;
  int ComponentType = kFloat;
  std::uint64_t Count = 0;
  const char* Type = "SCALAR";
  int Components = 1;
  std::vector<double> Min;
  std::vector<double> Max;
};

struct ViewInfo {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
  int Target = 0;
};

struct MeshInfo {
  std::string Name;
  std::string Attributes;  // the "attributes" object's members
  int Indices = -1;
  int Mode = 4;
  int Material = -1;
};

struct ObjectInfo {
  Trs FirstTrs;
  bool HaveFirst = false;
  bool AnyScale = false;
  Trs Last;
  double FieldOfViewDegrees = 45.0;
  int Mesh = -1;
};

std::string NumberText(double v) {
  char buffer[kShortestDoubleRoom];
  return std::string(buffer, WriteShortest(buffer, v));
}

}  // namespace

bool GltfCanTimeFrames(std::int64_t first, std::int64_t last, double frameRate,
                       std::string* error) {
  if (last <= first) return true;
  const double step = 1.0 / frameRate;
  const double lastSeconds = static_cast<double>(last - first) / frameRate;
  const auto top = static_cast<float>(lastSeconds);
  // Neighbouring doubles `step` apart round to distinct floats when step
  // exceeds the float spacing at the largest time.
  const double spacing =
      static_cast<double>(std::nextafter(top, std::numeric_limits<float>::infinity())) - top;
  if (std::isfinite(lastSeconds) && step > spacing) return true;
  // The most frames per part that would be told apart.
  double seconds = lastSeconds;
  while (seconds > 0.0) {
    const auto f = static_cast<float>(seconds);
    if (step > static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - f) {
      break;
    }
    seconds /= 2.0;
  }
  if (error != nullptr) {
    *error = fmt::format(
        "scene.gltf cannot tell the times of {} frames at {} frames/s apart: glTF's 32-bit float "
        "times repeat beyond {} s from the first frame; run the frames in parts (--frames) of at "
        "most {} frames",
        last - first + 1, NumberText(frameRate), static_cast<long long>(seconds),
        static_cast<long long>(seconds * frameRate));
  }
  return false;
}

struct GltfWriter::State {
  OutputFile* bin = nullptr;
  std::int64_t blockFrames = 1;
  std::int64_t added = 0;       // frames added so far
  std::int64_t blockFirst = 0;  // first frame (0-based) held in the block
  std::int64_t held = 0;        // frames held in the block
  // Per block: times[blockFrames], then per object translation
  // [3 * blockFrames], rotation [4 * ...], scale [3 * ...].
  // Every entry of the frames held is written before the block is, so it
  // is not value-initialised.
  std::unique_ptr<float[]> block;
  std::vector<ObjectInfo> info;
  float lastTime = 0.0f;
  // The frame the file is written in (set at the first frame), and the
  // farthest finite sample from its origin (metres).
  LocalFrame frame;
  double extent = 0.0;
  // Offsets in scene.bin (bytes).
  std::uint64_t timeOffset = 0;
  std::uint64_t scaleBase = 0;
  // True once the only block (the whole run) has put the scale tracks that
  // stay in their final places; Finish has none to move then.
  bool scalesPlaced = false;
  std::vector<OutputFile::Piece> pieces;  // of a block's write, kept for its storage
  std::uint64_t end = 0;

  float* Times() { return block.get(); }
  float* Translation(std::size_t o) {
    return block.get() + blockFrames + static_cast<std::int64_t>(o) * 10 * blockFrames;
  }
  float* Rotation(std::size_t o) { return Translation(o) + 3 * blockFrames; }
  float* Scale(std::size_t o) { return Translation(o) + 7 * blockFrames; }
  // Where the object's whole tracks sit in the buffer.
  std::uint64_t TranslationAt(std::size_t o, std::int64_t frames) const {
    return timeOffset + 4 * static_cast<std::uint64_t>(frames) +
           28 * static_cast<std::uint64_t>(frames) * o;
  }
};

GltfWriter::GltfWriter(Scene& scene, std::vector<TrackedObject> objects, std::int64_t first,
                       std::int64_t last, double frameRate, double aspectRatio, std::string binName)
    : scene_(scene),
      objects_(std::move(objects)),
      first_(first),
      frames_(last - first + 1),
      frameRate_(frameRate),
      aspectRatio_(aspectRatio),
      binName_(std::move(binName)),
      state_(std::make_unique<State>()) {}

GltfWriter::~GltfWriter() = default;

bool GltfWriter::Begin(OutputFile& bin, std::string* error) {
  State& s = *state_;
  s.bin = &bin;
  const std::size_t n = objects_.size();
  const std::size_t perFrame = (1 + 10 * n) * sizeof(float);
  s.blockFrames =
      std::max<std::int64_t>(kMinBlockFrames, static_cast<std::int64_t>(kBlockBytes / perFrame));
  s.blockFrames = std::min(s.blockFrames, frames_);
  s.block = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(s.blockFrames) *
                                                    (1 + 10 * n));
  s.info.assign(n, ObjectInfo{});
  s.scaleBase = s.TranslationAt(n, frames_);
  s.end = s.scaleBase + 12 * static_cast<std::uint64_t>(frames_) * n;
  (void)error;
  return true;
}

bool GltfWriter::AddFrame(const std::vector<ObjectSample>& row, std::string* error) {
  State& s = *state_;
  if (s.added == 0) {
    // The local origin: the median of the first frame's finite positions.
    std::vector<double> xs, ys, zs;
    for (const ObjectSample& sample : row) {
      const Vec3d p = sample.Transform.Row(3);
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
      xs.push_back(p.x);
      ys.push_back(p.y);
      zs.push_back(p.z);
    }
    origin_ = {std::round(Median(xs)), std::round(Median(ys)), std::round(Median(zs))};
    s.frame = LocalFrameAt(origin_);
  }
  const std::int64_t k = s.held;
  const double seconds = static_cast<double>(s.added) / frameRate_;
  s.lastTime = static_cast<float>(seconds);
  s.Times()[k] = s.lastTime;
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const TrackedObject& tracked = objects_[o];
    // In the local frame: positions relative to the local origin, Y up.
    const ObjectSample sample = ToLocalFrame(row[o], s.frame);
    ObjectInfo& info = s.info[o];
    Trs trs = info.Last;
    const bool finite = IsFinite(sample, tracked.IsCamera);
    if (finite) {
      trs = tracked.IsCamera ? FromCameraPose(sample.Transform.Row(3), sample.View, sample.Up)
                             : FromTransform(sample.Transform);
      // Quaternions q and -q are the same rotation; keep neighbours on the
      // same side so that interpolation takes the short way.
      if (info.HaveFirst) {
        const Quaternion& a = info.Last.Rotation;
        Quaternion& q = trs.Rotation;
        if (a[0] * q[0] + a[1] * q[1] + a[2] * q[2] + a[3] * q[3] < 0.0) {
          for (double& v : q) v = -v;
        }
      }
    }
    const Vec3d relative = trs.Translation;
    if (finite) s.extent = std::max(s.extent, relative.Length());
    for (double v : {relative.x, relative.y, relative.z, trs.Scale.x, trs.Scale.y, trs.Scale.z}) {
      if (!(std::fabs(v) <= kFloatMax)) {
        refused_ = true;
        if (error != nullptr) {
          *error = fmt::format(
              "{:?} at frame {}: a position (in the local frame) or scale of {} lies beyond the "
              "range of glTF's 32-bit floats (3.4e38); scene.gltf cannot hold it",
              tracked.Name, first_ + s.added, NumberText(v));
        }
        return false;
      }
    }
    if (s.added == 0 && tracked.IsCamera && std::isfinite(sample.FieldOfViewDegrees) &&
        sample.FieldOfViewDegrees > 0.0 && sample.FieldOfViewDegrees < 180.0) {
      info.FieldOfViewDegrees = sample.FieldOfViewDegrees;
    }
    if (!info.HaveFirst) {
      info.FirstTrs = trs;
      info.HaveFirst = true;
    }
    info.AnyScale = info.AnyScale || trs.Scale != Vec3d{1, 1, 1};
    info.Last = trs;
    float* t = s.Translation(o) + 3 * k;
    t[0] = static_cast<float>(relative.x);
    t[1] = static_cast<float>(relative.y);
    t[2] = static_cast<float>(relative.z);
    float* r = s.Rotation(o) + 4 * k;
    for (int i = 0; i < 4; ++i)
      r[i] = static_cast<float>(trs.Rotation[static_cast<std::size_t>(i)]);
    float* c = s.Scale(o) + 3 * k;
    c[0] = static_cast<float>(trs.Scale.x);
    c[1] = static_cast<float>(trs.Scale.y);
    c[2] = static_cast<float>(trs.Scale.z);
  }
  ++s.added;
  ++s.held;
  if (s.held == s.blockFrames || s.added == frames_) return FlushBlock(error);
  return true;
}

bool GltfWriter::FlushBlock(std::string* error) {
  State& s = *state_;
  if (s.held == 0) return true;
  const auto f0 = static_cast<std::uint64_t>(s.blockFirst);
  const auto k = static_cast<std::size_t>(s.held);
  const auto frames = static_cast<std::uint64_t>(frames_);
  // When the block holds the whole run, every object's scale is known: the
  // scale tracks that stay go straight to where Finish would move them.
  s.scalesPlaced = f0 == 0 && k == frames;
  // In file order, so that one block of the whole run (times, then each
  // object's translation and rotation, then the scales) goes in a few calls.
  std::vector<OutputFile::Piece>& pieces = s.pieces;
  pieces.clear();
  pieces.push_back({s.timeOffset + 4 * f0, s.Times(), 4 * k});
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    const std::uint64_t at = s.TranslationAt(o, frames_);
    pieces.push_back({at + 12 * f0, s.Translation(o), 12 * k});
    pieces.push_back({at + 12 * frames + 16 * f0, s.Rotation(o), 16 * k});
  }
  std::uint64_t placed = s.scaleBase;
  for (std::size_t o = 0; o < objects_.size(); ++o) {
    if (!s.scalesPlaced) {
      pieces.push_back({s.scaleBase + 12 * frames * o + 12 * f0, s.Scale(o), 12 * k});
    } else if (s.info[o].AnyScale) {
      pieces.push_back({placed, s.Scale(o), 12 * k});
      placed += 12 * frames;
    }
  }
  if (!s.bin->WriteAt(pieces, error)) return false;
  s.blockFirst += s.held;
  s.held = 0;
  return true;
}

namespace {

// Whether an accessor states its components' bounds (glTF requires them
// for positions).
enum class Bounds { kOmitted, kStated };

// The meshes' data, appended to the buffer after the tracks.
class MeshData {
 public:
  MeshData(OutputFile& bin, std::uint64_t start, std::vector<AccessorInfo>& accessors,
           std::vector<ViewInfo>& views)
      : bin_(bin), end_(start), accessors_(accessors), views_(views) {}

  int Floats(const std::vector<float>& values, const char* type, int components, Bounds bounds,
             std::string* error) {
    AccessorInfo a;
    a.View = View(values.data(), values.size() * sizeof(float), kArrayBuffer, error);
    if (a.View < 0) return -1;
    a.Count = values.size() / static_cast<std::size_t>(components);
    a.Type = type;
    a.Components = components;
    if (bounds == Bounds::kStated) {
      a.Min.assign(static_cast<std::size_t>(components), HUGE_VAL);
      a.Max.assign(static_cast<std::size_t>(components), -HUGE_VAL);
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t c = i % static_cast<std::size_t>(components);
        a.Min[c] = std::min(a.Min[c], static_cast<double>(values[i]));
        a.Max[c] = std::max(a.Max[c], static_cast<double>(values[i]));
      }
    }
    accessors_.push_back(std::move(a));
    return static_cast<int>(accessors_.size()) - 1;
  }

  int Indices(const std::vector<uint16_t>& values, std::string* error) {
    AccessorInfo a;
    a.View = View(values.data(), values.size() * sizeof(uint16_t), kElementArrayBuffer, error);
    if (a.View < 0) return -1;
    a.ComponentType = kUnsignedShort;
    a.Count = values.size();
    accessors_.push_back(std::move(a));
    return static_cast<int>(accessors_.size()) - 1;
  }

  std::uint64_t End() const { return end_; }

 private:
  int View(const void* data, std::size_t bytes, int target, std::string* error) {
    // Every view starts on a 4-byte boundary, as float accessors require.
    end_ = (end_ + 3) / 4 * 4;
    if (!bin_.WriteAt(end_, data, bytes, error)) return -1;
    views_.push_back({end_, bytes, target});
    end_ += bytes;
    return static_cast<int>(views_.size()) - 1;
  }

  OutputFile& bin_;
  std::uint64_t end_;
  std::vector<AccessorInfo>& accessors_;
  std::vector<ViewInfo>& views_;
};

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
bool TriangleMesh(MeshData& data, const char* name, const std::vector<float>& positions,
                  const std::vector<float>& normals, const std::vector<uint16_t>& indices,
                  MeshInfo* mesh, std::string* error) {
  const int p = data.Floats(positions, "VEC3", 3, Bounds::kStated, error);
  const int n = data.Floats(normals, "VEC3", 3, Bounds::kOmitted, error);
  const int i = data.Indices(indices, error);
  if (p < 0 || n < 0 || i < 0) return false;
  mesh->Name = name;
  mesh->Attributes = Attribute("POSITION", p) + "," + Attribute("NORMAL", n);
  mesh->Indices = i;
  mesh->Mode = 4;
  return true;
}

// A UV sphere of `radius` about the origin.
bool PlanetMesh(MeshData& data, double radius, MeshInfo* mesh, std::string* error) {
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
      for (double v : {n.x * radius, n.y * radius, n.z * radius}) {
        positions.push_back(static_cast<float>(v));
      }
    }
  }
  // Counter-clockwise seen from outside: longitude grows clockwise about +z
  // here, so the grid's winding runs against it.
  return TriangleMesh(data, "Planet", positions, normals, GridTriangles(kRings + 1, kSegments + 1),
                      mesh, error);
}

// Three 10 m lines along the local axes, coloured x red, y green, z blue.
bool TripodMesh(MeshData& data, MeshInfo* mesh, std::string* error) {
  const std::vector<float> positions = {0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 10};
  const std::vector<float> colours = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  const int p = data.Floats(positions, "VEC3", 3, Bounds::kStated, error);
  const int c = data.Floats(colours, "VEC3", 3, Bounds::kOmitted, error);
  if (p < 0 || c < 0) return false;
  mesh->Name = "Axes";
  mesh->Attributes = Attribute("POSITION", p) + "," + Attribute("COLOR_0", c);
  mesh->Mode = 1;
  return true;
}

// The ground about the local origin, at the core's terrain heights: a grid
// mesh in local coordinates (node at the origin), so that a viewer shows
// the ground where the objects are, not the planet sphere's flat facets
// kilometres below it. Normals from the neighbouring points.
//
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

bool GroundMesh(MeshData& data, const LocalFrame& frame, double halfSide, MeshInfo* mesh,
                std::string* error) {
  constexpr int kN = 65;
  thread_local GroundGridMemo memo;
  std::vector<std::uint64_t> key;
  for (const Vec3d& v : {frame.Origin, frame.X, frame.Y, frame.Z}) {
    for (double d : {v.x, v.y, v.z}) key.push_back(std::bit_cast<std::uint64_t>(d));
  }
  key.push_back(std::bit_cast<std::uint64_t>(halfSide));
  key.push_back(std::bit_cast<std::uint64_t>(globalCore->PlanetRadius()));
  for (const Mountain& m : globalCore->Mountains()) {
    for (double d : {m.LongitudeDegrees, m.LatitudeDegrees, m.HeightMetres, m.WidthDegrees}) {
      key.push_back(std::bit_cast<std::uint64_t>(d));
    }
  }
  if (key != memo.key) {
    memo.key.clear();  // invalid until the grid is complete
    memo.drawn = false;
    memo.positions.clear();
    memo.normals.clear();
    memo.positions.reserve(std::size_t{3} * kN * kN);
    memo.normals.reserve(std::size_t{3} * kN * kN);
    const std::vector<Vec3d> points = GroundGrid(
        frame, halfSide, kN, [](const Vec3d& d) { return globalCore->PlanetHeight(d, 1.0); });
    auto at = [&](int row, int column) {
      return points[static_cast<std::size_t>(std::clamp(row, 0, kN - 1)) * kN +
                    static_cast<std::size_t>(std::clamp(column, 0, kN - 1))];
    };
    memo.drawn = true;
    for (int row = 0; row < kN && memo.drawn; ++row) {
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
          memo.drawn = false;
          break;
        }
        for (double v : {p.x, p.y, p.z}) memo.positions.push_back(static_cast<float>(v));
        for (double v : {n.x, n.y, n.z}) memo.normals.push_back(static_cast<float>(v));
      }
    }
    memo.key = std::move(key);
  }
  if (!memo.drawn) return true;
  // Counter-clockwise seen from above (+Y).
  static const std::vector<uint16_t> kTriangles = GridTriangles(kN, kN);
  return TriangleMesh(data, "Ground", memo.positions, memo.normals, kTriangles, mesh, error);
}

// The curve in its own frame, as a line strip of evenly spaced points; false
// without a mesh (and without an error) when the curve cannot be drawn.
bool CurveMesh(MeshData& data, SpaceCurveObject& curve, const std::string& name, MeshInfo* mesh,
               bool* made, std::string* error) {
  *made = false;
  if (!curve.IsCurveValid()) return true;
  constexpr int kPoints = 256;
  const double length = curve.CurveLength();
  std::vector<float> positions;
  for (int i = 0; i < kPoints; ++i) {
    Vec3d p;
    curve.PointAtLength(length * i / (kPoints - 1), &p, nullptr, nullptr);
    for (double v : {p.x, p.y, p.z}) {
      if (!(std::fabs(v) <= kFloatMax)) return true;
      positions.push_back(static_cast<float>(v));
    }
  }
  const int p = data.Floats(positions, "VEC3", 3, Bounds::kStated, error);
  if (p < 0) return false;
  mesh->Name = name;
  mesh->Attributes = Attribute("POSITION", p);
  mesh->Mode = 3;
  *made = true;
  return true;
}

}  // namespace

bool GltfWriter::Finish(OutputFile& gltf, std::string* error) {
  State& s = *state_;
  if (!FlushBlock(error)) return false;
  const std::size_t n = objects_.size();
  const auto frames = static_cast<std::uint64_t>(frames_);

  // Scale tracks: only those of objects whose scale is not 1 stay; they
  // move down over the others' (forward copy: each moves to a lower offset).
  std::uint64_t scaleEnd = s.scaleBase;
  std::vector<std::uint64_t> scaleAt(n, 0);
  // At most 1 MB at a time, no more than a track, not value-initialised.
  const std::size_t copyBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, 12 * frames));
  std::unique_ptr<char[]> copy;
  for (std::size_t o = 0; o < n; ++o) {
    if (!s.info[o].AnyScale) continue;
    const std::uint64_t from = s.scaleBase + 12 * frames * o;
    scaleAt[o] = scaleEnd;
    if (from != scaleEnd && !s.scalesPlaced) {
      if (copy == nullptr) copy = std::make_unique_for_overwrite<char[]>(copyBytes);
      for (std::uint64_t done = 0; done < 12 * frames;) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(copyBytes, 12 * frames - done));
        if (!s.bin->ReadAt(from + done, copy.get(), chunk, error) ||
            !s.bin->WriteAt(scaleEnd + done, copy.get(), chunk, error)) {
          return false;
        }
        done += chunk;
      }
    }
    scaleEnd += 12 * frames;
  }
  if (!s.bin->Truncate(scaleEnd, error)) return false;

  // Accessors: 0 the times, then per object translation, rotation, scale.
  std::vector<AccessorInfo> accessors;
  std::vector<ViewInfo> views;
  {
    AccessorInfo times;
    times.View = 0;
    times.Count = frames;
    times.Min = {0.0};
    times.Max = {static_cast<double>(s.lastTime)};
    views.push_back({s.timeOffset, 4 * frames, 0});
    accessors.push_back(std::move(times));
  }
  std::vector<std::array<int, 3>> channels(n, {-1, -1, -1});
  for (std::size_t o = 0; o < n; ++o) {
    const std::uint64_t at = s.TranslationAt(o, frames_);
    views.push_back({at, 12 * frames, 0});
    accessors.push_back({static_cast<int>(views.size()) - 1, kFloat, frames, "VEC3", 3, {}, {}});
    channels[o][0] = static_cast<int>(accessors.size()) - 1;
    views.push_back({at + 12 * frames, 16 * frames, 0});
    accessors.push_back({static_cast<int>(views.size()) - 1, kFloat, frames, "VEC4", 4, {}, {}});
    channels[o][1] = static_cast<int>(accessors.size()) - 1;
    if (s.info[o].AnyScale) {
      views.push_back({scaleAt[o], 12 * frames, 0});
      accessors.push_back({static_cast<int>(views.size()) - 1, kFloat, frames, "VEC3", 3, {}, {}});
      channels[o][2] = static_cast<int>(accessors.size()) - 1;
    }
  }

  // Meshes after the tracks: the planet, the tripod (shared), the curves.
  MeshData data(*s.bin, scaleEnd, accessors, views);
  std::vector<MeshInfo> meshes(1);
  // Materials: name and base colour.
  std::vector<std::pair<std::string, std::array<double, 3>>> materials;
  const double radius = scene_.Planet().RadiusMetres;
  if (!PlanetMesh(data, radius, &meshes[0], error)) return false;
  materials.push_back({"Ground", {0.35, 0.5, 0.3}});
  meshes[0].Material = 0;
  // The scene's extent: the farthest sample from the local origin, and the
  // longest curve drawn (its mesh reaches beyond its node's position).
  double extent = s.extent;
  for (const TrackedObject& tracked : objects_) {
    auto* curve = dynamic_cast<SpaceCurveObject*>(
        scene_.Objects()[static_cast<std::size_t>(tracked.SceneIndex)]);
    if (curve != nullptr && curve->IsCurveValid() && std::isfinite(curve->CurveLength())) {
      extent = std::max(extent, curve->CurveLength());
    }
  }
  // The ground under the scene, twice its extent each way (at least 1 km).
  int groundMesh = -1;
  {
    MeshInfo mesh;
    if (!GroundMesh(data, s.frame, std::max(1000.0, 2.0 * extent), &mesh, error)) return false;
    if (!mesh.Name.empty()) {
      materials.push_back({"Local ground", {0.4, 0.55, 0.32}});
      mesh.Material = static_cast<int>(materials.size()) - 1;
      meshes.push_back(std::move(mesh));
      groundMesh = static_cast<int>(meshes.size()) - 1;
    }
  }
  int tripod = -1;
  for (std::size_t o = 0; o < n; ++o) {
    if (objects_[o].IsCamera) continue;
    Plugged* object = scene_.Objects()[static_cast<std::size_t>(objects_[o].SceneIndex)];
    if (auto* curve = dynamic_cast<SpaceCurveObject*>(object)) {
      MeshInfo mesh;
      bool made = false;
      if (!CurveMesh(data, *curve, objects_[o].Name, &mesh, &made, error)) return false;
      if (made) {
        materials.push_back({"Curve " + objects_[o].Name, {0.9, 0.6, 0.1}});
        mesh.Material = static_cast<int>(materials.size()) - 1;
        meshes.push_back(std::move(mesh));
        s.info[o].Mesh = static_cast<int>(meshes.size()) - 1;
        continue;
      }
    }
    if (tripod < 0) {
      MeshInfo mesh;
      if (!TripodMesh(data, &mesh, error)) return false;
      meshes.push_back(std::move(mesh));
      tripod = static_cast<int>(meshes.size()) - 1;
    }
    s.info[o].Mesh = tripod;
  }
  const std::uint64_t binBytes = data.End();
  if (!s.bin->Truncate(binBytes, error)) return false;

  // ---- the JSON text, written section by section --------------------------
  // The text goes out a megabyte at a time (kWhenFull) and whole at the end.
  enum class Flush { kWhenFull, kNow };
  std::string out;
  auto flush = [&](Flush when) {
    if (when == Flush::kWhenFull && out.size() < (1u << 20)) return true;
    const bool ok = gltf.Write(out, error);
    out.clear();
    return ok;
  };
  out += "{\"asset\":{\"version\":\"2.0\",\"generator\":\"qvhost\"},\"scene\":0,";
  // Nodes: 0 the planet, 1 the ground (when drawn), then one per object.
  const std::size_t firstObjectNode = groundMesh >= 0 ? 2 : 1;
  out += "\"scenes\":[{\"name\":\"Scene\",\"nodes\":[";
  for (std::size_t k = 0; k < firstObjectNode + n; ++k) {
    if (k > 0) out += ',';
    Integer(out, k);
  }
  // How to map the file back to planet coordinates, and its frames' times.
  const LocalFrame& frame = s.frame;
  auto vector = [&out](const Vec3d& v) {
    const double xyz[3] = {v.x, v.y, v.z};
    Numbers(out, xyz, 3);
  };
  out += "],\"extras\":{\"planetFrame\":{\"origin\":";
  vector(frame.Origin);
  out += ",\"x\":";
  vector(frame.X);
  out += ",\"y\":";
  vector(frame.Y);
  out += ",\"z\":";
  vector(frame.Z);
  out +=
      ",\"description\":\"Local frame: +Y up, -Z north, +X east, origin at 'origin'. A point "
      "(x, y, z) of this file is the planet point origin + x*X + y*Y + z*Z (planet frame: "
      "metres from the planet centre, +z towards the north pole).\"}";
  out += ",\"firstFrame\":";
  Integer(out, static_cast<std::uint64_t>(first_));
  out += ",\"lastFrame\":";
  Integer(out, static_cast<std::uint64_t>(first_ + frames_ - 1));
  out += ",\"frameRate\":";
  Number(out, frameRate_);
  out += ",\"startSeconds\":";
  Number(out, static_cast<double>(first_) / frameRate_);
  out += "}}],";

  // The planet beneath the local origin: its centre straight below, turned
  // as the local frame is.
  const Vec3d centre = frame.ToLocalPoint({0, 0, 0});
  const Quaternion turn =
      FromColumns(frame.ToLocalVector({1, 0, 0}), frame.ToLocalVector({0, 1, 0}),
                  frame.ToLocalVector({0, 0, 1}));
  // JSON holds finite numbers only: a local origin so far out that the
  // planet centre's distance overflows is refused.
  for (double v : {centre.x, centre.y, centre.z, frame.Origin.x, frame.Origin.y, frame.Origin.z,
                   turn[0], turn[1], turn[2], turn[3]}) {
    if (!std::isfinite(v)) {
      refused_ = true;
      if (error != nullptr) {
        *error = fmt::format(
            "the local origin ({}, {}, {}) is so far from the planet centre that scene.gltf "
            "cannot place the planet",
            NumberText(frame.Origin.x), NumberText(frame.Origin.y), NumberText(frame.Origin.z));
      }
      return false;
    }
  }
  out += "\"nodes\":[{\"name\":\"Planet\",\"mesh\":0,\"translation\":";
  vector(centre);
  out += ",\"rotation\":";
  Numbers(out, turn.data(), 4);
  out += '}';
  if (groundMesh >= 0) {
    out += ",{\"name\":\"Ground\",\"mesh\":";
    Integer(out, static_cast<std::uint64_t>(groundMesh));
    out += '}';
  }
  int cameraCount = 0;
  for (std::size_t o = 0; o < n; ++o) {
    const ObjectInfo& info = s.info[o];
    const Trs& t = info.FirstTrs;
    out += ",{\"name\":";
    Text(out, objects_[o].Name);
    const double translation[3] = {t.Translation.x, t.Translation.y, t.Translation.z};
    out += ",\"translation\":";
    Numbers(out, translation, 3);
    out += ",\"rotation\":";
    Numbers(out, t.Rotation.data(), 4);
    if (info.AnyScale) {
      const double scale[3] = {t.Scale.x, t.Scale.y, t.Scale.z};
      out += ",\"scale\":";
      Numbers(out, scale, 3);
    }
    if (objects_[o].IsCamera) {
      out += ",\"camera\":";
      Integer(out, static_cast<std::uint64_t>(cameraCount++));
    } else {
      out += ",\"mesh\":";
      Integer(out, static_cast<std::uint64_t>(info.Mesh));
    }
    out += '}';
    if (!flush(Flush::kWhenFull)) return false;
  }
  out += "],\"meshes\":[";
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    if (m > 0) out += ',';
    out += "{\"name\":";
    Text(out, meshes[m].Name);
    out += ",\"primitives\":[{\"attributes\":{" + meshes[m].Attributes + "}";
    if (meshes[m].Indices >= 0) out += ",\"indices\":" + std::to_string(meshes[m].Indices);
    if (meshes[m].Material >= 0) out += ",\"material\":" + std::to_string(meshes[m].Material);
    out += ",\"mode\":" + std::to_string(meshes[m].Mode) + "}]}";
    if (!flush(Flush::kWhenFull)) return false;
  }
  out += "],\"materials\":[";
  for (std::size_t m = 0; m < materials.size(); ++m) {
    if (m > 0) out += ',';
    out += "{\"name\":";
    Text(out, materials[m].first);
    const double colour[4] = {materials[m].second[0], materials[m].second[1],
                              materials[m].second[2], 1.0};
    out += ",\"pbrMetallicRoughness\":{\"baseColorFactor\":";
    Numbers(out, colour, 4);
    out += ",\"metallicFactor\":0,\"roughnessFactor\":1}}";
  }
  out += ']';
  if (cameraCount > 0) {
    out += ",\"cameras\":[";
    bool firstCamera = true;
    for (std::size_t o = 0; o < n; ++o) {
      if (!objects_[o].IsCamera) continue;
      if (!firstCamera) out += ',';
      firstCamera = false;
      out += "{\"name\":";
      Text(out, objects_[o].Name);
      out += ",\"type\":\"perspective\",\"perspective\":{\"aspectRatio\":";
      Number(out, aspectRatio_);
      out += ",\"yfov\":";
      Number(out, s.info[o].FieldOfViewDegrees * std::numbers::pi / 180.0);
      // Cameras see the whole scene: far beyond its extent, near enough
      // for depth buffers to keep 1e5 to 1 between them.
      const double zfar = std::max(100.0, 4.0 * extent);
      out += ",\"znear\":";
      Number(out, zfar * 1e-5);
      out += ",\"zfar\":";
      Number(out, zfar);
      out += "}}";
      if (!flush(Flush::kWhenFull)) return false;
    }
    out += ']';
  }
  if (n > 0) {
    out += ",\"animations\":[{\"name\":\"Scene\",\"samplers\":[";
    bool firstSampler = true;
    for (std::size_t o = 0; o < n; ++o) {
      for (int c = 0; c < 3; ++c) {
        if (channels[o][static_cast<std::size_t>(c)] < 0) continue;
        if (!firstSampler) out += ',';
        firstSampler = false;
        out += "{\"input\":0,\"interpolation\":\"LINEAR\",\"output\":";
        Integer(out, static_cast<std::uint64_t>(channels[o][static_cast<std::size_t>(c)]));
        out += '}';
      }
      if (!flush(Flush::kWhenFull)) return false;
    }
    out += "],\"channels\":[";
    int sampler = 0;
    static const char* const kPaths[3] = {"translation", "rotation", "scale"};
    for (std::size_t o = 0; o < n; ++o) {
      for (int c = 0; c < 3; ++c) {
        if (channels[o][static_cast<std::size_t>(c)] < 0) continue;
        if (sampler > 0) out += ',';
        out += "{\"sampler\":";
        Integer(out, static_cast<std::uint64_t>(sampler++));
        out += ",\"target\":{\"node\":";
        Integer(out, firstObjectNode + o);
        out += ",\"path\":\"";
        out += kPaths[c];
        out += "\"}}";
      }
      if (!flush(Flush::kWhenFull)) return false;
    }
    out += "]}]";
  }
  out += ",\"accessors\":[";
  for (std::size_t a = 0; a < accessors.size(); ++a) {
    const AccessorInfo& info = accessors[a];
    if (a > 0) out += ',';
    out += "{\"bufferView\":";
    Integer(out, static_cast<std::uint64_t>(info.View));
    out += ",\"componentType\":";
    Integer(out, static_cast<std::uint64_t>(info.ComponentType));
    out += ",\"count\":";
    Integer(out, info.Count);
    out += ",\"type\":\"";
    out += info.Type;
    out += '"';
    if (!info.Min.empty()) {
      out += ",\"min\":";
      Numbers(out, info.Min.data(), static_cast<int>(info.Min.size()));
      out += ",\"max\":";
      Numbers(out, info.Max.data(), static_cast<int>(info.Max.size()));
    }
    out += '}';
    if (!flush(Flush::kWhenFull)) return false;
  }
  out += "],\"bufferViews\":[";
  for (std::size_t v = 0; v < views.size(); ++v) {
    if (v > 0) out += ',';
    out += "{\"buffer\":0,\"byteOffset\":";
    Integer(out, views[v].Offset);
    out += ",\"byteLength\":";
    Integer(out, views[v].Length);
    if (views[v].Target != 0) {
      out += ",\"target\":";
      Integer(out, static_cast<std::uint64_t>(views[v].Target));
    }
    out += '}';
    if (!flush(Flush::kWhenFull)) return false;
  }
  out += "],\"buffers\":[{\"uri\":";
  Text(out, binName_);
  out += ",\"byteLength\":";
  Integer(out, binBytes);
  out += "}]}\n";
  return flush(Flush::kNow);
}

}  // namespace qv::qvhost
