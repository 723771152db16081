// glTF 2.0 export through tinygltf: buffers, accessors, nodes, animation, planet and curve meshes.
#include "tools/qvhost/export/gltf_export.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

#include "host/mojo/core.h"
#include "host/mojoutil/matrix.h"
#include "host/mojo/object.h"
#include "tools/qvhost/export/local_frame.h"
#include "tools/qvhost/scene/scene.h"
#include "nurbs/qv_nurbs.h"

namespace {

using Quaternion = std::array<double, 4>;  // x, y, z, w as glTF orders them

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

// Appends floats to the buffer and describes them as an accessor.
class Builder {
 public:
  explicit Builder(tinygltf::Model& model) : model_(model) { model_.buffers.emplace_back(); }

  int Floats(const std::vector<float>& values, int type, int components, int target, bool minMax) {
    std::vector<double> low(static_cast<std::size_t>(components), HUGE_VAL);
    std::vector<double> high(static_cast<std::size_t>(components), -HUGE_VAL);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::size_t c = i % static_cast<std::size_t>(components);
      low[c] = std::min(low[c], static_cast<double>(values[i]));
      high[c] = std::max(high[c], static_cast<double>(values[i]));
    }
    const int view = View(values.data(), values.size() * sizeof(float), target);
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = values.size() / static_cast<std::size_t>(components);
    a.type = type;
    if (minMax) {
      a.minValues = low;
      a.maxValues = high;
    }
    model_.accessors.push_back(a);
    return static_cast<int>(model_.accessors.size()) - 1;
  }

  int Indices(const std::vector<uint16_t>& values) {
    const int view =
        View(values.data(), values.size() * sizeof(uint16_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    a.count = values.size();
    a.type = TINYGLTF_TYPE_SCALAR;
    model_.accessors.push_back(a);
    return static_cast<int>(model_.accessors.size()) - 1;
  }

 private:
  int View(const void* data, std::size_t bytes, int target) {
    std::vector<unsigned char>& buffer = model_.buffers[0].data;
    // Every view starts on a 4-byte boundary, as float accessors require.
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buffer.size();
    v.byteLength = bytes;
    v.target = target;
    const auto* bytesIn = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), bytesIn, bytesIn + bytes);
    model_.bufferViews.push_back(v);
    return static_cast<int>(model_.bufferViews.size()) - 1;
  }

  tinygltf::Model& model_;
};

int AddMaterial(tinygltf::Model& model, const char* name, double r, double g, double b) {
  tinygltf::Material m;
  m.name = name;
  m.pbrMetallicRoughness.baseColorFactor = {r, g, b, 1.0};
  m.pbrMetallicRoughness.metallicFactor = 0.0;
  m.pbrMetallicRoughness.roughnessFactor = 1.0;
  model.materials.push_back(m);
  return static_cast<int>(model.materials.size()) - 1;
}

// A UV sphere of `radius` about the origin.
int PlanetMesh(tinygltf::Model& model, Builder& b, double radius) {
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
  std::vector<uint16_t> indices;
  auto at = [](int i, int j) { return static_cast<uint16_t>(i * (kSegments + 1) + j); };
  for (int i = 0; i < kRings; ++i) {
    for (int j = 0; j < kSegments; ++j) {
      // Counter-clockwise seen from outside: longitude grows clockwise
      // about +z here, so the winding runs against it.
      for (uint16_t v :
           {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i + 1, j)}) {
        indices.push_back(v);
      }
    }
  }
  tinygltf::Primitive p;
  p.attributes["POSITION"] =
      b.Floats(positions, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
  p.attributes["NORMAL"] =
      b.Floats(normals, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, false);
  p.indices = b.Indices(indices);
  p.mode = TINYGLTF_MODE_TRIANGLES;
  p.material = AddMaterial(model, "Ground", 0.35, 0.5, 0.3);
  tinygltf::Mesh mesh;
  mesh.name = "Planet";
  mesh.primitives.push_back(p);
  model.meshes.push_back(mesh);
  return static_cast<int>(model.meshes.size()) - 1;
}

// Three 10 m lines along the local axes, coloured x red, y green, z blue.
int TripodMesh(tinygltf::Model& model, Builder& b) {
  const std::vector<float> positions = {0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 10};
  const std::vector<float> colours = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  tinygltf::Primitive p;
  p.attributes["POSITION"] =
      b.Floats(positions, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
  p.attributes["COLOR_0"] =
      b.Floats(colours, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, false);
  p.mode = TINYGLTF_MODE_LINE;
  tinygltf::Mesh mesh;
  mesh.name = "Axes";
  mesh.primitives.push_back(p);
  model.meshes.push_back(mesh);
  return static_cast<int>(model.meshes.size()) - 1;
}

// The curve in its own frame, as a line strip of evenly spaced points.
int CurveMesh(tinygltf::Model& model, Builder& b, QV_Nurbs& curve, const std::string& name) {
  if (!curve.IsCurveValid()) return -1;
  constexpr int kPoints = 256;
  const double length = curve.CurveLength();
  std::vector<float> positions;
  for (int i = 0; i < kPoints; ++i) {
    Vec3d p;
    curve.PointAtLength(length * i / (kPoints - 1), &p, nullptr, nullptr);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return -1;
    for (double v : {p.x, p.y, p.z}) positions.push_back(static_cast<float>(v));
  }
  tinygltf::Primitive p;
  p.attributes["POSITION"] =
      b.Floats(positions, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
  p.mode = TINYGLTF_MODE_LINE_STRIP;
  p.material = AddMaterial(model, ("Curve " + name).c_str(), 0.9, 0.6, 0.1);
  tinygltf::Mesh mesh;
  mesh.name = name;
  mesh.primitives.push_back(p);
  model.meshes.push_back(mesh);
  return static_cast<int>(model.meshes.size()) - 1;
}

// The ground about the local origin, at the core's terrain heights: a grid
// mesh in local coordinates (node at the origin), so that a viewer shows
// the ground where the objects are, not the planet sphere's flat facets
// kilometres below it. Normals from the neighbouring points.
int GroundMesh(tinygltf::Model& model, Builder& b, const LocalFrame& frame, double halfSide) {
  constexpr int kN = 65;
  const std::vector<Vec3d> points = GroundGrid(
      frame, halfSide, kN, [](const Vec3d& d) { return globalCore->PlanetHeight(d, 1.0); });
  std::vector<float> positions;
  std::vector<float> normals;
  auto at = [&](int row, int column) {
    return points[static_cast<std::size_t>(std::clamp(row, 0, kN - 1) * kN +
                                           std::clamp(column, 0, kN - 1))];
  };
  for (int row = 0; row < kN; ++row) {
    for (int column = 0; column < kN; ++column) {
      const Vec3d p = at(row, column);
      // Rows run north (-Z), columns east (+X): east x north is up.
      const Vec3d east = at(row, column + 1) - at(row, column - 1);
      const Vec3d north = at(row + 1, column) - at(row - 1, column);
      Vec3d n = east.Cross(north);
      n = n.LengthSquared() > 0.0 ? n / n.Length() : Vec3d{0, 1, 0};
      for (double v : {p.x, p.y, p.z}) positions.push_back(static_cast<float>(v));
      for (double v : {n.x, n.y, n.z}) normals.push_back(static_cast<float>(v));
    }
  }
  std::vector<uint16_t> indices;
  auto index = [](int row, int column) { return static_cast<uint16_t>(row * kN + column); };
  for (int row = 0; row + 1 < kN; ++row) {
    for (int column = 0; column + 1 < kN; ++column) {
      // Counter-clockwise seen from above (+Y).
      for (uint16_t v : {index(row, column), index(row, column + 1), index(row + 1, column + 1),
                         index(row, column), index(row + 1, column + 1), index(row + 1, column)}) {
        indices.push_back(v);
      }
    }
  }
  tinygltf::Primitive p;
  p.attributes["POSITION"] =
      b.Floats(positions, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
  p.attributes["NORMAL"] =
      b.Floats(normals, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, false);
  p.indices = b.Indices(indices);
  p.mode = TINYGLTF_MODE_TRIANGLES;
  p.material = AddMaterial(model, "Local ground", 0.4, 0.55, 0.32);
  tinygltf::Mesh mesh;
  mesh.name = "Ground";
  mesh.primitives.push_back(p);
  model.meshes.push_back(mesh);
  return static_cast<int>(model.meshes.size()) - 1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  return v[mid];
}

}  // namespace

Vec3d LocalOrigin(const FrameSamples& samples) {
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<double> zs;
  for (const auto& row : samples.Samples) {
    for (const ObjectSample& s : row) {
      const Vec3d p = s.Transform.Row(3);
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
      xs.push_back(p.x);
      ys.push_back(p.y);
      zs.push_back(p.z);
    }
  }
  return {std::round(Median(xs)), std::round(Median(ys)), std::round(Median(zs))};
}

namespace {

double CameraRange(const FrameSamples& samples, const LocalFrame& frame, Scene& scene) {
  // The farthest sampled position from the local origin, and the longest
  // curve drawn (its mesh reaches beyond its node's position).
  double extent = 0.0;
  for (const auto& row : samples.Samples) {
    for (const ObjectSample& s : row) {
      const double d = frame.ToLocalPoint(s.Transform.Row(3)).Length();
      if (std::isfinite(d)) extent = std::max(extent, d);
    }
  }
  for (const TrackedObject& tracked : samples.Objects) {
    auto* curve = dynamic_cast<QV_Nurbs*>(scene.Objects()[static_cast<std::size_t>(tracked.SceneIndex)]);
    if (curve != nullptr && curve->IsCurveValid() && std::isfinite(curve->CurveLength())) {
      extent = std::max(extent, curve->CurveLength());
    }
  }
  return extent;
}

tinygltf::Value Vector(const Vec3d& v) {
  return tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(v.x), tinygltf::Value(v.y),
                                                tinygltf::Value(v.z)});
}

}  // namespace

std::string GltfText(Scene& scene, const FrameSamples& samples, double aspectRatio,
                     std::vector<std::string>* warnings) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "qvhost";
  Builder b(model);
  const LocalFrame frame = LocalFrameAt(LocalOrigin(samples));

  tinygltf::Scene gltfScene;
  gltfScene.name = "Scene";
  // How to map the file back to planet coordinates: p = origin + x X + y Y
  // + z Z, every vector in planet coordinates (metres, +z the pole).
  tinygltf::Value::Object planetFrame;
  planetFrame["origin"] = Vector(frame.Origin);
  planetFrame["x"] = Vector(frame.X);
  planetFrame["y"] = Vector(frame.Y);
  planetFrame["z"] = Vector(frame.Z);
  planetFrame["description"] = tinygltf::Value(std::string(
      "Local frame: +Y up, -Z north, +X east, origin at 'origin'. A point (x, y, z) of this file "
      "is the planet point origin + x*X + y*Y + z*Z (planet frame: metres from the planet centre, "
      "+z towards the north pole)."));
  tinygltf::Value::Object extras;
  extras["planetFrame"] = tinygltf::Value(planetFrame);
  gltfScene.extras = tinygltf::Value(extras);

  // The planet beneath the local origin: its centre straight below, turned
  // as the local frame is.
  tinygltf::Node planet;
  planet.name = "Planet";
  planet.mesh = PlanetMesh(model, b, scene.Planet().RadiusMetres);
  const Vec3d centre = frame.ToLocalPoint({0, 0, 0});
  planet.translation = {centre.x, centre.y, centre.z};
  const Quaternion turn = FromColumns(frame.ToLocalVector({1, 0, 0}), frame.ToLocalVector({0, 1, 0}),
                                      frame.ToLocalVector({0, 0, 1}));
  planet.rotation = {turn[0], turn[1], turn[2], turn[3]};
  model.nodes.push_back(planet);
  gltfScene.nodes.push_back(0);

  // Cameras see the whole scene: far beyond its extent, near enough for
  // depth buffers to keep 1e5 to 1 between them.
  const double extent = CameraRange(samples, frame, scene);
  const double zfar = std::max(100.0, 4.0 * extent);
  const double znear = zfar * 1e-5;

  // The ground under the scene, twice its extent each way (at least 1 km).
  tinygltf::Node ground;
  ground.name = "Ground";
  ground.mesh = GroundMesh(model, b, frame, std::max(1000.0, 2.0 * extent));
  model.nodes.push_back(ground);
  gltfScene.nodes.push_back(static_cast<int>(model.nodes.size()) - 1);

  int tripod = -1;
  std::vector<float> times;
  for (double t : samples.Times) times.push_back(static_cast<float>(t));
  const int timeAccessor =
      samples.Times.empty() ? -1 : b.Floats(times, TINYGLTF_TYPE_SCALAR, 1, 0, true);

  tinygltf::Animation animation;
  animation.name = "Scene";
  for (std::size_t o = 0; o < samples.Objects.size(); ++o) {
    const TrackedObject& tracked = samples.Objects[o];
    Plugged* object = scene.Objects()[static_cast<std::size_t>(tracked.SceneIndex)];

    // The object's samples as translation, rotation and scale; a
    // non-finite one repeats the previous finite one.
    std::vector<Trs> trs;
    Trs last;
    bool anyScale = false;
    for (std::size_t f = 0; f < samples.Samples.size(); ++f) {
      const ObjectSample s = ToLocalFrame(samples.Samples[f][o], frame);
      if (!IsFinite(s, tracked.IsCamera)) {
        if (warnings != nullptr) {
          warnings->push_back("\"" + tracked.Name + "\" at frame " +
                              std::to_string(samples.Frames[f]) +
                              ": non-finite transform; scene.gltf repeats the previous finite one");
        }
        trs.push_back(last);
        continue;
      }
      last = tracked.IsCamera ? FromCameraPose(s.Transform.Row(3), s.View, s.Up)
                              : FromTransform(s.Transform);
      anyScale = anyScale || last.Scale != Vec3d{1, 1, 1};
      trs.push_back(last);
    }
    // Quaternions q and -q are the same rotation; keep neighbours on the
    // same side so that interpolation takes the short way.
    for (std::size_t f = 1; f < trs.size(); ++f) {
      const Quaternion& a = trs[f - 1].Rotation;
      Quaternion& q = trs[f].Rotation;
      if (a[0] * q[0] + a[1] * q[1] + a[2] * q[2] + a[3] * q[3] < 0.0) {
        for (double& v : q) v = -v;
      }
    }

    tinygltf::Node node;
    node.name = tracked.Name;
    if (!trs.empty()) {
      const Trs& first = trs.front();
      node.translation = {first.Translation.x, first.Translation.y, first.Translation.z};
      node.rotation = {first.Rotation[0], first.Rotation[1], first.Rotation[2], first.Rotation[3]};
      if (anyScale) node.scale = {first.Scale.x, first.Scale.y, first.Scale.z};
    }
    if (tracked.IsCamera) {
      tinygltf::Camera camera;
      camera.name = tracked.Name;
      camera.type = "perspective";
      const double fov = samples.Samples.empty() ? 45.0 : samples.Samples[0][o].FieldOfViewDegrees;
      camera.perspective.yfov = fov * std::numbers::pi / 180.0;
      camera.perspective.aspectRatio = aspectRatio;
      camera.perspective.znear = znear;
      camera.perspective.zfar = zfar;
      model.cameras.push_back(camera);
      node.camera = static_cast<int>(model.cameras.size()) - 1;
    } else if (auto* curve = dynamic_cast<QV_Nurbs*>(object)) {
      node.mesh = CurveMesh(model, b, *curve, tracked.Name);
    }
    if (!tracked.IsCamera && node.mesh < 0) {
      if (tripod < 0) tripod = TripodMesh(model, b);
      node.mesh = tripod;
    }
    model.nodes.push_back(node);
    const int nodeIndex = static_cast<int>(model.nodes.size()) - 1;
    gltfScene.nodes.push_back(nodeIndex);
    if (timeAccessor < 0) continue;

    std::vector<float> translation;
    std::vector<float> rotation;
    std::vector<float> scale;
    for (const Trs& t : trs) {
      for (double v : {t.Translation.x, t.Translation.y, t.Translation.z}) {
        translation.push_back(static_cast<float>(v));
      }
      for (double v : t.Rotation) rotation.push_back(static_cast<float>(v));
      for (double v : {t.Scale.x, t.Scale.y, t.Scale.z}) scale.push_back(static_cast<float>(v));
    }
    auto channel = [&](const std::vector<float>& values, int type, int components,
                       const char* path) {
      tinygltf::AnimationSampler sampler;
      sampler.input = timeAccessor;
      sampler.output = b.Floats(values, type, components, 0, false);
      sampler.interpolation = "LINEAR";
      animation.samplers.push_back(sampler);
      tinygltf::AnimationChannel c;
      c.sampler = static_cast<int>(animation.samplers.size()) - 1;
      c.target_node = nodeIndex;
      c.target_path = path;
      animation.channels.push_back(c);
    };
    channel(translation, TINYGLTF_TYPE_VEC3, 3, "translation");
    channel(rotation, TINYGLTF_TYPE_VEC4, 4, "rotation");
    if (anyScale) channel(scale, TINYGLTF_TYPE_VEC3, 3, "scale");
  }
  if (!animation.channels.empty()) model.animations.push_back(animation);
  model.scenes.push_back(gltfScene);
  model.defaultScene = 0;

  tinygltf::TinyGLTF writer;
  std::ostringstream text;
  writer.WriteGltfSceneToStream(&model, text, true, false);
  return text.str();
}
