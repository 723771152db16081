// SPDX-License-Identifier: Apache-2.0
// GltfPartRecord as JSON: numbers as the doubles they are (nlohmann writes the shortest text that
// reads back to the same double), every member checked on reading.
#include "tools/qvhost/export/gltf_part.h"

#include <fmt/format.h>

#include <cmath>

namespace qv::qvhost {

namespace {

using nlohmann::json;

// The order x, y, z is what Reader::Vector takes back by position.
json VectorJson(const Vec3d& v) { return json::array({v.x, v.y, v.z}); }

// Reader::TrsOf asks for the same three member names, so a rename here must be made there too. The
// rotation goes out as a plain list of its four numbers, which Numbers<4> reads.
json TrsJson(const Trs& t) {
  return {{"translation", VectorJson(t.Translation)},
          {"rotation", t.Rotation},
          {"scale", VectorJson(t.Scale)}};
}

// These words are file format: GltfRecordFromJson compares against them and refuses others. The
// switch has no default, so a compiler can warn when an enumerator is added without a name.
const char* MeshName(GltfObjectMesh mesh) {
  switch (mesh) {
    case GltfObjectMesh::kTripod:
      return "tripod";
    case GltfObjectMesh::kCurve:
      return "curve";
    case GltfObjectMesh::kNone:
      break;
  }
  return "none";
}

// Reading: each getter names the member that is missing or of another kind.
class Reader {
 public:
  // `error` is kept and written through without a null check, so it must point to a string that
  // outlives the reader.
  explicit Reader(std::string* error) : error_(error) {}
  bool ok() const { return ok_; }

  // After the first failure this answers null for every member, so the getters fall through to
  // their defaults. That lets a caller read a long run of members and ask ok() once at the end.
  // The pointer leads into `object` and lasts no longer than it does.
  const json* Member(const json& object, const char* name) {
    if (!ok_) return nullptr;
    if (!object.is_object() || !object.contains(name)) return Fail(name, "missing");
    return &object.at(name);
  }
  double Number(const json& object, const char* name) {
    const json* v = Member(object, name);
    if (v == nullptr) return 0.0;
    // Integers pass as numbers too, so 24 reads as 24.0. nlohmann writes a NaN or an infinity as
    // null, which is refused here when the text is read back; one still held as a double is caught
    // by isfinite.
    if (!v->is_number() || !std::isfinite(v->get<double>())) return Fail(name, "not a number"), 0.0;
    return v->get<double>();
  }
  std::int64_t Integer(const json& object, const char* name) {
    const json* v = Member(object, name);
    if (v == nullptr) return 0;
    // A number with a fraction part is refused even when it is whole: 24 passes, 24.0 does not.
    if (!v->is_number_integer()) return Fail(name, "not an integer"), 0;
    return v->get<std::int64_t>();
  }
  std::uint64_t Offset(const json& object, const char* name) {
    const std::int64_t v = Integer(object, name);
    // A failed Integer gives 0, so it is not reported a second time as negative. After a failure
    // here the cast below yields a huge value, which goes nowhere because GltfRecordFromJson drops
    // the whole record.
    if (v < 0) Fail(name, "negative");
    return static_cast<std::uint64_t>(v);
  }
  bool Bool(const json& object, const char* name) {
    const json* v = Member(object, name);
    if (v == nullptr) return false;
    if (!v->is_boolean()) return Fail(name, "not true or false"), false;
    return v->get<bool>();
  }
  std::string Text(const json& object, const char* name) {
    const json* v = Member(object, name);
    if (v == nullptr) return {};
    if (!v->is_string()) return Fail(name, "not a string"), std::string();
    return v->get<std::string>();
  }
  template <std::size_t N>
  std::array<double, N> Numbers(const json& object, const char* name) {
    std::array<double, N> out{};
    const json* v = Member(object, name);
    if (v == nullptr) return out;
    // The length must be exactly N: three numbers for a rotation fail just as five do, rather than
    // being padded or cut.
    if (!v->is_array() || v->size() != N) return Fail(name, "not a list of the numbers"), out;
    for (std::size_t i = 0; i < N; ++i) {
      if (!(*v)[i].is_number()) return Fail(name, "not a list of the numbers"), out;
      out[i] = (*v)[i].get<double>();
    }
    return out;
  }
  Vec3d Vector(const json& object, const char* name) {
    const auto a = Numbers<3>(object, name);
    return {a[0], a[1], a[2]};
  }
  Trs TrsOf(const json& object, const char* name) {
    Trs t;
    const json* v = Member(object, name);
    // The inner members are looked up in *v, so a failure there is reported under the inner name,
    // such as "rotation", not under `name`.
    if (v == nullptr) return t;
    t.Translation = Vector(*v, "translation");
    t.Rotation = Numbers<4>(*v, "rotation");
    t.Scale = Vector(*v, "scale");
    return t;
  }
  // Only the first failure's message is kept, for example: scene.gltf's record: "frameRate":
  // missing. The nullptr answer lets Member return the call directly, while the other getters
  // discard it with a comma and return their own default.
  std::nullptr_t Fail(const char* name, const char* why) {
    if (ok_) *error_ = fmt::format("scene.gltf's record: {:?}: {}", name, why);
    ok_ = false;
    return nullptr;
  }

 private:
  std::string* error_;
  bool ok_ = true;
};

}  // namespace

// Member names and kinds must stay in step with GltfRecordFromJson, which requires each of them
// except the optional ones below.
json GltfRecordToJson(const GltfPartRecord& r) {
  json objects = json::array();
  for (const GltfObjectRecord& o : r.Objects) {
    json object = {{"name", o.Name},
                   {"camera", o.IsCamera},
                   {"first", TrsJson(o.First)},
                   {"fieldOfViewDegrees", o.FieldOfViewDegrees},
                   {"scaleUsed", o.ScaleUsed},
                   {"leadingRepeats", o.LeadingRepeats},
                   {"firstFiniteRotation", o.FirstFiniteRotation},
                   {"last", TrsJson(o.Last)},
                   {"translationOffset", o.TranslationOffset},
                   {"rotationOffset", o.RotationOffset},
                   {"mesh", MeshName(o.Mesh)}};
    // An unset offset is left out instead of written as null or 0: the reader takes the member's
    // absence to mean that no scale track was kept, and 0 would be a valid offset.
    if (o.ScaleOffset) object["scaleOffset"] = *o.ScaleOffset;
    // The reader demands both members when the mesh is "curve" and does not look at them
    // otherwise.
    if (o.Mesh == GltfObjectMesh::kCurve) {
      object["curvePointsOffset"] = o.CurvePointsOffset;
      object["curvePoints"] = o.CurvePoints;
    }
    // This depends on the length being set, not on the mesh, and the reader tests for it
    // separately as well.
    if (o.CurveLengthMetres) object["curveLengthMetres"] = *o.CurveLengthMetres;
    objects.push_back(std::move(object));
  }
  // A mountain is a bare list without names, so the order longitude, latitude, height, width is
  // part of the format.
  json mountains = json::array();
  for (const Mountain& m : r.Mountains) {
    mountains.push_back(
        json::array({m.LongitudeDegrees, m.LatitudeDegrees, m.HeightMetres, m.WidthDegrees}));
  }
  // nlohmann turns a braced list into an object when each item is a pair starting with a string,
  // which is how the nested "planet" becomes an object too.
  return {{"timeBase", r.TimeBase},
          {"first", r.First},
          {"last", r.Last},
          {"frameRate", r.FrameRate},
          {"aspectRatio", r.AspectRatio},
          {"origin", VectorJson(r.Origin)},
          {"farthestMetres", r.FarthestMetres},
          {"planet",
           {{"radiusMetres", r.PlanetRadiusMetres},
            {"seaLevelMetres", r.SeaLevelMetres},
            {"mountains", std::move(mountains)}}},
          {"timesOffset", r.TimesOffset},
          {"tracksEnd", r.TracksEnd},
          {"objects", std::move(objects)}};
}

// Everything is read into a local record that is moved out at the very end, so *record is
// unchanged whenever the answer is false.
bool GltfRecordFromJson(const json& j, GltfPartRecord* record, std::string* error) {
  Reader in(error);
  GltfPartRecord r;
  r.TimeBase = in.Integer(j, "timeBase");
  r.First = in.Integer(j, "first");
  r.Last = in.Integer(j, "last");
  r.FrameRate = in.Number(j, "frameRate");
  r.AspectRatio = in.Number(j, "aspectRatio");
  r.Origin = in.Vector(j, "origin");
  r.FarthestMetres = in.Number(j, "farthestMetres");
  // Null here means that "planet" is missing or that something before it failed; either way the
  // reader already holds the message, and the check after "objects" returns it.
  if (const json* planet = in.Member(j, "planet")) {
    r.PlanetRadiusMetres = in.Number(*planet, "radiusMetres");
    r.SeaLevelMetres = in.Number(*planet, "seaLevelMetres");
    if (const json* mountains = in.Member(*planet, "mountains")) {
      if (!mountains->is_array()) return in.Fail("mountains", "not a list"), false;
      for (const json& m : *mountains) {
        // The four values have no names for the getters to look up, so their kinds are tested by
        // hand before get, which would throw on a wrong kind.
        if (!m.is_array() || m.size() != 4 || !m[0].is_number() || !m[1].is_number() ||
            !m[2].is_number() || !m[3].is_number()) {
          return in.Fail("mountains", "not lists of four numbers"), false;
        }
        r.Mountains.push_back(
            {m[0].get<double>(), m[1].get<double>(), m[2].get<double>(), m[3].get<double>()});
      }
    }
  }
  r.TimesOffset = in.Offset(j, "timesOffset");
  r.TracksEnd = in.Offset(j, "tracksEnd");
  const json* objects = in.Member(j, "objects");
  if (objects != nullptr && !objects->is_array()) in.Fail("objects", "not a list");
  // This check also guards the loop below: Member gives null only when the reader has failed, so
  // past this line `objects` is a valid list.
  if (!in.ok()) return false;
  for (const json& o : *objects) {
    GltfObjectRecord object;
    object.Name = in.Text(o, "name");
    object.IsCamera = in.Bool(o, "camera");
    object.First = in.TrsOf(o, "first");
    object.FieldOfViewDegrees = in.Number(o, "fieldOfViewDegrees");
    object.ScaleUsed = in.Bool(o, "scaleUsed");
    object.LeadingRepeats = in.Integer(o, "leadingRepeats");
    object.FirstFiniteRotation = in.Numbers<4>(o, "firstFiniteRotation");
    object.Last = in.TrsOf(o, "last");
    object.TranslationOffset = in.Offset(o, "translationOffset");
    object.RotationOffset = in.Offset(o, "rotationOffset");
    // Presence is tested first because Member would count an absent optional member as a failure.
    // An item that is not an object has already failed at "name".
    if (o.is_object() && o.contains("scaleOffset"))
      object.ScaleOffset = in.Offset(o, "scaleOffset");
    // If an earlier member failed, Text gives an empty string and the last branch is taken, but
    // Fail then keeps the earlier message.
    const std::string mesh = in.Text(o, "mesh");
    if (mesh == "curve") {
      object.Mesh = GltfObjectMesh::kCurve;
      object.CurvePointsOffset = in.Offset(o, "curvePointsOffset");
      object.CurvePoints = in.Offset(o, "curvePoints");
    } else if (mesh == "tripod") {
      object.Mesh = GltfObjectMesh::kTripod;
    } else if (mesh != "none") {
      in.Fail("mesh", "not \"none\", \"tripod\" or \"curve\"");
    }
    if (o.is_object() && o.contains("curveLengthMetres")) {
      object.CurveLengthMetres = in.Number(o, "curveLengthMetres");
    }
    // Checking per object stops at the first bad one, before it is added.
    if (!in.ok()) return false;
    r.Objects.push_back(std::move(object));
  }
  // A range of one frame is valid: time base 1, first 1, last 1 passes, while first 0 with time
  // base 1 does not. The rate test is written as a negation so that a NaN would fail it as well.
  if (r.Last < r.First || r.First < r.TimeBase || !(r.FrameRate > 0.0)) {
    return in.Fail("first", "not a range of frames from the time base on"), false;
  }
  *record = std::move(r);
  return true;
}

}  // namespace qv::qvhost
