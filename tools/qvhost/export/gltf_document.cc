// SPDX-License-Identifier: Apache-2.0
// scene.gltf's JSON, one function per section in the order the file holds them.
//
// Each section's function writes its member with a leading comma (the
// asset, the first, without), so that the sections join in any number.
#include "tools/qvhost/export/gltf_document.h"

#include <numbers>

#include "tools/qvhost/export/json_text.h"

namespace qv::qvhost {

namespace {

// Streams a filled GltfDocument into one JsonText as literal pieces of JSON, with no tree in
// between, so each function balances its own brackets and commas. Sections refer to each other by
// array position: nodes to meshes and cameras, meshes to accessors and materials, accessors to
// buffer views. Most of these indices come ready in the document, but node, camera and sampler
// numbers are counted here, in separate passes over Objects that must skip and count alike.
// WriteGltfJson runs the sections and learns of failure when it finishes the text.
constexpr int kFloat = 5126;          // componentType FLOAT
constexpr int kUnsignedShort = 5123;  // componentType UNSIGNED_SHORT
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

void Vector(JsonText& out, const Vec3d& v) {
  const double xyz[3] = {v.x, v.y, v.z};
  out.Numbers(xyz);
}

// Node 0 the planet, 1 the ground (when drawn), then one per object.
std::size_t FirstObjectNode(const GltfDocument& d) { return d.GroundMesh >= 0 ? 2 : 1; }

void WriteAsset(JsonText& out) {
  // The "scene" member selects the single entry that WriteScenes emits.
  out.Raw(R"("asset":{"version":"2.0","generator":"qvhost"},"scene":0)");
}

// How to map the file back to planet coordinates, and its frames' times.
void WriteSceneExtras(JsonText& out, const GltfDocument& d) {
  out.Raw(R"("extras":{"planetFrame":{"origin":)");
  Vector(out, d.Frame.Origin);
  out.Raw(R"(,"x":)");
  Vector(out, d.Frame.X);
  out.Raw(R"(,"y":)");
  Vector(out, d.Frame.Y);
  out.Raw(R"(,"z":)");
  Vector(out, d.Frame.Z);
  out.Raw(
      ",\"description\":\"Local frame: +Y up, -Z north, +X east, origin at 'origin'. A point "
      "(x, y, z) of this file is the planet point origin + x*X + y*Y + z*Z (planet frame: "
      "metres from the planet centre, +z towards the north pole).\"}");
  // The description's closing brace has already ended planetFrame, so the frame members from here
  // on sit directly in extras.
  out.Raw(R"(,"firstFrame":)");
  out.Integer(static_cast<std::uint64_t>(d.FirstFrame));
  out.Raw(R"(,"lastFrame":)");
  out.Integer(static_cast<std::uint64_t>(d.LastFrame));
  out.Raw(R"(,"frameRate":)");
  out.Number(d.FrameRate);
  if (d.FrameStep > 1) {
    out.Raw(R"(,"frameStep":)");
    out.Integer(static_cast<std::uint64_t>(d.FrameStep));
  }
  out.Raw(R"(,"startSeconds":)");
  // This is the scene time of animation time 0, hence TimeBase and not FirstFrame. With TimeBase
  // 48 at 24 frames/s it is 2; a run starting at frame 72 still says 2, and its first key is at 1
  // s.
  out.Number(static_cast<double>(d.TimeBase) / d.FrameRate);
  out.Raw('}');
}

void WriteScenes(JsonText& out, const GltfDocument& d) {
  out.Raw(R"(,"scenes":[{"name":"Scene","nodes":[)");
  // Every node is a root, so each transform is in the local frame directly. The count must equal
  // what WriteNodes emits: with a ground and three objects, nodes 0 to 4.
  for (std::size_t k = 0; k < FirstObjectNode(d) + d.Objects.size(); ++k) {
    if (k > 0) out.Raw(',');
    out.Integer(k);
  }
  out.Raw("],");
  WriteSceneExtras(out, d);
  out.Raw("}]");
}

void WriteObjectNode(JsonText& out, const GltfObject& o, int camera) {
  const Trs& t = o.First;
  out.Raw(R"({"name":)");
  out.Text(o.Name);
  out.Raw(R"(,"translation":)");
  Vector(out, t.Translation);
  out.Raw(R"(,"rotation":)");
  out.Numbers(t.Rotation);
  // A node without "scale" has glTF's default of 1, 1, 1, so leaving it out agrees with having no
  // scale track.
  if (o.Channels[2] >= 0) {
    out.Raw(R"(,"scale":)");
    Vector(out, t.Scale);
  }
  if (o.IsCamera) {
    out.Raw(R"(,"camera":)");
    out.Integer(static_cast<std::uint64_t>(camera));
  } else {
    out.Raw(R"(,"mesh":)");
    // An object that is no camera needs its Mesh set by now: the cast would turn -1 into a huge
    // index.
    out.Integer(static_cast<std::uint64_t>(o.Mesh));
  }
  out.Raw('}');
}

// The planet beneath the local origin (its centre straight below, turned
// as the local frame is), the ground, the objects.
void WriteNodes(JsonText& out, const GltfDocument& d) {
  out.Raw(R"(,"nodes":[{"name":"Planet","mesh":)");
  out.Integer(static_cast<std::uint64_t>(d.PlanetMesh));
  out.Raw(R"(,"translation":)");
  Vector(out, d.PlanetCentre);
  out.Raw(R"(,"rotation":)");
  out.Numbers(d.PlanetTurn);
  out.Raw('}');
  // This test must stay the same as in FirstObjectNode, or the animation would aim at the wrong
  // nodes. The ground node has no transform, so its vertices count as local frame positions.
  if (d.GroundMesh >= 0) {
    out.Raw(R"(,{"name":"Ground","mesh":)");
    out.Integer(static_cast<std::uint64_t>(d.GroundMesh));
    out.Raw('}');
  }
  // Counts cameras only, in object order, to match the array WriteCameras builds. Objects camera,
  // curve, camera get 0, -1 and 1, and the -1 is not written.
  int cameras = 0;
  for (const GltfObject& o : d.Objects) {
    out.Raw(',');
    WriteObjectNode(out, o, o.IsCamera ? cameras++ : -1);
    out.FlushIfFull();
  }
  out.Raw(']');
}

void WriteMeshes(JsonText& out, const GltfDocument& d) {
  out.Raw(R"(,"meshes":[)");
  for (std::size_t m = 0; m < d.Meshes.size(); ++m) {
    const GltfMesh& mesh = d.Meshes[m];
    if (m > 0) out.Raw(',');
    out.Raw(R"({"name":)");
    out.Text(mesh.Name);
    out.Raw(R"(,"primitives":[{"attributes":{)");
    // Attributes goes in unescaped between the braces, so it must already be valid JSON members,
    // without a trailing comma.
    out.Raw(mesh.Attributes);
    out.Raw('}');
    // Index 0 is valid, so only negative values mean absent. Without "indices" the vertices are
    // drawn in the order stored.
    if (mesh.Indices >= 0) {
      out.Raw(R"(,"indices":)");
      out.Integer(static_cast<std::uint64_t>(mesh.Indices));
    }
    if (mesh.Material >= 0) {
      out.Raw(R"(,"material":)");
      out.Integer(static_cast<std::uint64_t>(mesh.Material));
    }
    out.Raw(R"(,"mode":)");
    out.Integer(static_cast<std::uint64_t>(mesh.Mode));
    out.Raw("}]}");
    out.FlushIfFull();
  }
  out.Raw(']');
}

// The array is written even with no elements, which glTF does not allow, so the document needs at
// least one material. WriteGltfTail meets this with the planet's.
void WriteMaterials(JsonText& out, const GltfDocument& d) {
  out.Raw(R"(,"materials":[)");
  for (std::size_t m = 0; m < d.Materials.size(); ++m) {
    const GltfMaterial& material = d.Materials[m];
    if (m > 0) out.Raw(',');
    out.Raw(R"({"name":)");
    out.Text(material.Name);
    // baseColorFactor takes four numbers; the fourth is alpha, here opaque.
    const double colour[4] = {material.BaseColour[0], material.BaseColour[1],
                              material.BaseColour[2], 1.0};
    out.Raw(R"(,"pbrMetallicRoughness":{"baseColorFactor":)");
    out.Numbers(colour);
    // Both factors default to 1 in glTF, so the metallic 0 must be written to get a matte,
    // non-metal surface.
    out.Raw(R"(,"metallicFactor":0,"roughnessFactor":1}})");
  }
  out.Raw(']');
}

// Cameras see the whole scene: far beyond its extent, near enough for
// depth buffers to keep 1e5 to 1 between the planes.
void WriteCameras(JsonText& out, const GltfDocument& d) {
  // Stays true until a camera is met, so the array is opened by the first camera and closed only
  // if opened. With no cameras the whole member is left out.
  bool first = true;
  for (const GltfObject& o : d.Objects) {
    if (!o.IsCamera) continue;
    out.Raw(first ? R"(,"cameras":[)" : ",");
    first = false;
    out.Raw(R"({"name":)");
    out.Text(o.Name);
    out.Raw(R"(,"type":"perspective","perspective":{"aspectRatio":)");
    out.Number(d.AspectRatio);
    out.Raw(R"(,"yfov":)");
    // glTF wants radians: 45 degrees becomes about 0.785.
    out.Number(o.FieldOfViewDegrees * std::numbers::pi / 180.0);
    out.Raw(R"(,"znear":)");
    // For a scene extent of 1000 m, WriteGltfTail sets ZFar to 4000, which puts the near plane at
    // 0.04 m.
    out.Number(d.ZFar * 1e-5);
    out.Raw(R"(,"zfar":)");
    out.Number(d.ZFar);
    out.Raw("}}");
    out.FlushIfFull();
  }
  if (!first) out.Raw(']');
}

// One sampler per track, LINEAR over the times (accessor 0); one channel
// per sampler, in the same order, aiming at the object's node.
void WriteAnimations(JsonText& out, const GltfDocument& d) {
  // Without objects there would be no samplers or channels, and glTF does not allow these arrays
  // to be empty.
  if (d.Objects.empty()) return;
  out.Raw(R"(,"animations":[{"name":"Scene","samplers":[)");
  bool firstSampler = true;
  for (const GltfObject& o : d.Objects) {
    for (const int accessor : o.Channels) {
      if (accessor < 0) continue;
      if (!firstSampler) out.Raw(',');
      firstSampler = false;
      out.Raw(R"({"input":0,"interpolation":"LINEAR","output":)");
      out.Integer(static_cast<std::uint64_t>(accessor));
      out.Raw('}');
    }
    out.FlushIfFull();
  }
  out.Raw(R"(],"channels":[)");
  // The order must match GltfObject::Channels, since the same index picks the accessor and the
  // path.
  static const char* const kPaths[3] = {"translation", "rotation", "scale"};
  // Sampler numbers are recounted with the same loops and the same skip as above. If object 0 has
  // two tracks and object 1 three, they use samplers 0 to 1 and 2 to 4; without a ground their
  // nodes are 1 and 2.
  std::uint64_t sampler = 0;
  for (std::size_t n = 0; n < d.Objects.size(); ++n) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (d.Objects[n].Channels[c] < 0) continue;
      if (sampler > 0) out.Raw(',');
      out.Raw(R"({"sampler":)");
      out.Integer(sampler++);
      out.Raw(R"(,"target":{"node":)");
      out.Integer(FirstObjectNode(d) + n);
      out.Raw(R"(,"path":")");
      out.Raw(kPaths[c]);
      out.Raw(R"("}})");
    }
    out.FlushIfFull();
  }
  out.Raw("]}]");
}

// Counts other than 2, 3 and 4 come out as SCALAR, so only 1 should reach the default.
const char* TypeOf(int components) {
  switch (components) {
    case 2:
      return "VEC2";
    case 3:
      return "VEC3";
    case 4:
      return "VEC4";
    default:
      return "SCALAR";
  }
}

void WriteAccessors(JsonText& out, const GltfDocument& d) {
  out.Raw(R"(,"accessors":[)");
  for (std::size_t i = 0; i < d.Accessors.size(); ++i) {
    const Accessor& a = d.Accessors[i];
    if (i > 0) out.Raw(',');
    out.Raw(R"({"bufferView":)");
    // No byteOffset is written, so an accessor starts at the first byte of its view.
    out.Integer(static_cast<std::uint64_t>(a.View));
    out.Raw(R"(,"componentType":)");
    out.Integer(a.Kind == ComponentKind::kUint16 ? kUnsignedShort : kFloat);
    out.Raw(R"(,"count":)");
    out.Integer(a.Count);
    out.Raw(R"(,"type":")");
    out.Raw(TypeOf(a.Components));
    out.Raw('"');
    // Min alone decides for both, so Max must be filled whenever Min is. glTF requires the pair
    // for animation times and vertex positions.
    if (!a.Min.empty()) {
      out.Raw(R"(,"min":)");
      out.Numbers(a.Min);
      out.Raw(R"(,"max":)");
      out.Numbers(a.Max);
    }
    out.Raw('}');
    out.FlushIfFull();
  }
  out.Raw(']');
}

void WriteBufferViews(JsonText& out, const GltfDocument& d) {
  out.Raw(R"(,"bufferViews":[)");
  for (std::size_t i = 0; i < d.Views.size(); ++i) {
    const BufferView& v = d.Views[i];
    if (i > 0) out.Raw(',');
    out.Raw(R"({"buffer":0,"byteOffset":)");
    out.Integer(v.Offset);
    out.Raw(R"(,"byteLength":)");
    out.Integer(v.Length);
    // Views of kAny carry no target, which glTF reserves for vertex and index data.
    if (v.Use != ViewUse::kAny) {
      out.Raw(R"(,"target":)");
      out.Integer(v.Use == ViewUse::kVertices ? kArrayBuffer : kElementArrayBuffer);
    }
    out.Raw('}');
    out.FlushIfFull();
  }
  out.Raw(']');
}

void WriteBuffers(JsonText& out, const GltfDocument& d) {
  out.Raw(R"(,"buffers":[{"uri":)");
  // The name is resolved relative to the JSON file, so the two files must stay together.
  out.Text(d.BinName);
  out.Raw(R"(,"byteLength":)");
  // The length must be final: WriteGltfTail truncates the buffer file to this same size before the
  // JSON is written.
  out.Integer(d.BinBytes);
  out.Raw("}]");
}

}  // namespace

// Accessors and Views are spans, so the BufferAccessors they came from must outlive this call.
bool WriteGltfJson(const GltfDocument& document, OutputFile& file, std::string* error) {
  JsonText out(file);
  out.Raw('{');
  WriteAsset(out);
  WriteScenes(out, document);
  WriteNodes(out, document);
  WriteMeshes(out, document);
  WriteMaterials(out, document);
  WriteCameras(out, document);
  WriteAnimations(out, document);
  WriteAccessors(out, document);
  WriteBufferViews(out, document);
  WriteBuffers(out, document);
  out.Raw("}\n");
  // The sections return nothing, so this result is the one place where a failed write reaches the
  // caller.
  return out.Finish(error);
}

}  // namespace qv::qvhost
