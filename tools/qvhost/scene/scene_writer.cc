// SPDX-License-Identifier: Apache-2.0
// Writing scene files: records saved by the objects, in the scene-file form.
#include "tools/qvhost/scene/scene_writer.h"

#include <fmt/format.h>

#include <cmath>

#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/streams.h"
#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"
#include "tools/qvhost/scene/param_names.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_fields.h"
#include "tools/qvhost/scene/scene_file.h"
#include "tools/qvhost/scene/scene_json.h"
#include "tools/qvhost/scene/transform_check.h"

namespace qv::qvhost {

namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;
using scene_json::Element;
using scene_json::Field;
using scene_json::NamedField;

// A single key as its value alone; several as {"stored": [[t, v], ...]}
// (a bare array of keys would read back as a value: three numbers for a
// vector, a list of numbers for a string).
ordered KeysOrValue(const json& keys) {
  if (keys.is_array() && keys.size() == 1 && keys[0].is_array() && keys[0].size() == 2) {
    return ordered(keys[0][1]);
  }
  KeyedValueFields<Written> value;
  value.stored = ordered(keys);
  return WriteFields(std::move(value));
}

// True when every number in `j` is finite; else *where is the path of the
// first that is not ("params.Offset[1]", after `place`).
bool AllFinite(const ordered& j, const std::string& place, std::string* where) {
  // The records carry non-finite numbers as these strings.
  const bool nonFinite = (j.is_number_float() && !std::isfinite(j.get<double>())) ||
                         (j.is_string() && (j == "nan" || j == "inf" || j == "-inf"));
  if (nonFinite) {
    *where = place;
    return false;
  }
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!AllFinite(it.value(), Field(place, it.key()), where)) return false;
    }
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (!AllFinite(j[i], Element(place, i), where)) return false;
    }
  }
  return true;
}

// Whether every number an object's fields hold is finite; the place of the
// first that is not ("params.\"Offset\"[1]", "matrix[3][0]") in Where().
// Fields in the list's order; a string parameter's value is text.
class FiniteCheck {
 public:
  FiniteCheck(ParamObj& obj, int count) : obj_(obj), count_(count) {}
  void Field(const char* key, const Written& slot, Holds holds) {
    if (!finite_ || !slot) return;
    switch (holds) {
      case Holds::kValue:
      case Holds::kNamedValues:
        finite_ = AllFinite(*slot, key, &where_);
        return;
      case Holds::kNamedParameters:
        for (int i = 0; i < count_ && finite_; ++i) {
          if (obj_.Params.Items[i]->Type() == ParamType::kString) continue;
          const std::string name = CanonicalParamName(obj_, i, count_);
          if (slot->contains(name))
            finite_ = AllFinite((*slot)[name], NamedField(key, name), &where_);
        }
        return;
      case Holds::kText:
      case Holds::kNamedText:
      case Holds::kRecords:
        return;
    }
  }
  bool Finite() const { return finite_; }
  const std::string& Where() const { return where_; }

 private:
  ParamObj& obj_;
  int count_;
  bool finite_ = true;
  std::string where_;
};

// The record's 16 numbers as a matrix; false when one is not a number (the
// records carry what is not finite as a string).
bool MatrixOf(const json& numbers, Matrix* m) {
  if (!numbers.is_array() || numbers.size() != 16) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    if (!numbers[i].is_number()) return false;
    m->m[i / 4][i % 4] = numbers[i].get<double>();
  }
  return true;
}

bool Vector3Of(const json& numbers, Vec3d* v) {
  if (!numbers.is_array() || numbers.size() != 3) return false;
  for (const json& x : numbers) {
    if (!x.is_number()) return false;
  }
  *v = Vec3d(numbers[0].get<double>(), numbers[1].get<double>(), numbers[2].get<double>());
  return true;
}

// The object's entry in the scene file. The record's fields read here
// ("type", "name", "parameterSet", "params" and its "keys" and "driver",
// "refs", "curves", "camera", "matrix", "colour") are the saved record's.
//
// A pose is written when the file can hold it and it says something: a
// matrix or a camera aim the loader would refuse (singular, beyond double,
// not finite) is left out, and so is a pose that is only the object's own
// initial one where the scene rests at it (`writePose` false). Such poses
// are never a file's (the loader refuses them, or the file gave none): a
// driver or a cycle's start makes them again when the saved scene loads.
bool ObjectEntry(Plugged& object, bool writePose, ordered* out, std::string* error) {
  ParamObj& obj = dynamic_cast<ParamObj&>(object);
  MojoOutputStream stream;
  if (obj.Save(stream) == 0 || stream.Records().empty()) {
    *error = fmt::format("{:?}: the object saved no record", obj.ObjectName);
    return false;
  }
  const json& record = stream.Records().back();
  ObjectFields<Written> entry;
  entry.type = record.value("type", object.GetTypeName());
  entry.name = record.value("name", obj.ObjectName);
  // Records are saved in the current parameter set, which is also what a
  // scene file means without "parameterSet".
  const int set = record.value("parameterSet", 2);

  const int setSize = obj.ParameterSetSize(set);
  const int count = setSize < 0 ? obj.Params.Count : std::min(setSize, obj.Params.Count);
  ordered params = ordered::object();
  const json& savedParams = record["params"];
  for (int i = 0; i < count && static_cast<std::size_t>(i) < savedParams.size(); ++i) {
    const json& p = savedParams[static_cast<std::size_t>(i)];
    const std::string name = CanonicalParamName(obj, i, count);
    const json& driver = p["driver"];
    if (driver.is_null()) {
      params[name] = KeysOrValue(p["keys"]);
      continue;
    }
    if (!driver.contains("keys")) {
      *error = fmt::format(
          "{:?}: parameter {:?} is driven by another object's parameter, which scene files "
          "cannot express",
          obj.ObjectName, name);
      return false;
    }
    KeyedValueFields<Written> value;
    value.keys = ordered(driver["keys"]);
    // The own keys beneath a driver are kept when there are several: a
    // single one is what the object's own value beneath becomes, which the
    // driver hides for the whole animation and which an object may rewrite
    // as it loads (a mover's triple beneath a driver follows the offset it
    // loaded), so that writing it would make each save differ from the one
    // before.
    if (p["keys"].is_array() && p["keys"].size() > 1) value.stored = ordered(p["keys"]);
    params[name] = WriteFields(std::move(value));
  }
  if (!params.empty()) entry.params = std::move(params);

  ordered refs = ordered::object();
  for (const json& r : record["refs"]) refs[r.value("name", "")] = ordered(r["target"]);
  if (!refs.empty()) entry.refs = std::move(refs);

  ordered curves = ordered::object();
  for (const json& c : record["curves"]) curves[c.value("name", "")] = ordered(c["points"]);
  if (!curves.empty()) entry.curves = std::move(curves);

  if (record.contains("camera")) {
    const json& c = record["camera"];
    CameraFields<Written> pose;
    Vec3d position;
    Vec3d view;
    Vec3d up;
    if (writePose && Vector3Of(c["position"], &position) && Vector3Of(c["view"], &view) &&
        Vector3Of(c["up"], &up) && CameraPoseFits(position, view, up)) {
      pose.position = ordered(c["position"]);
      pose.view = ordered(c["view"]);
      pose.up = ordered(c["up"]);
    }
    pose.fov = ordered(c["fov"]);
    entry.camera = WriteFields(std::move(pose));
  } else if (record.contains("matrix")) {
    // Four rows of four: rows 0 to 2 the local axes, row 3 the position.
    const json& m = record["matrix"];
    Matrix matrix;
    if (writePose && MatrixOf(m, &matrix) && FaultOfTransform(matrix) == TransformFault::kNone) {
      ordered rows = ordered::array();
      for (std::size_t r = 0; r < 4; ++r) {
        rows.push_back({ordered(m[r * 4]), ordered(m[r * 4 + 1]), ordered(m[r * 4 + 2]),
                        ordered(m[r * 4 + 3])});
      }
      entry.matrix = std::move(rows);
    }
  }
  if (record.contains("colour")) entry.colour = ordered(record["colour"]);
  // JSON holds no NaN or infinity, and the loader refuses the strings that
  // stand for them: state that is not finite is refused here, naming the
  // object and the field, rather than written as a file that does not
  // load. String parameters are text, whatever they say.
  FiniteCheck finite(obj, count);
  MapFields(finite, entry);
  if (!finite.Finite()) {
    *error = fmt::format("{:?}: {}: not a finite number; a scene file cannot hold it",
                         obj.ObjectName, finite.Where());
    return false;
  }
  *out = WriteFields(std::move(entry));
  return true;
}

// JSON text for people: objects one member a line; an array on one line
// when it holds no object and fits in 100 columns (vectors, matrices, keys),
// else one element a line.
std::string OneLine(const ordered& j) {
  constexpr auto kReplace = ordered::error_handler_t::replace;
  if (!j.is_array()) return j.dump(-1, ' ', false, kReplace);
  std::string out = "[";
  for (std::size_t i = 0; i < j.size(); ++i) out += (i > 0 ? ", " : "") + OneLine(j[i]);
  return out + "]";
}

bool HoldsObject(const ordered& j) {
  if (j.is_object()) return true;
  if (!j.is_array()) return false;
  for (const ordered& e : j) {
    if (HoldsObject(e)) return true;
  }
  return false;
}

void AppendPretty(const ordered& j, int indent, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
  const std::string close(static_cast<std::size_t>(indent), ' ');
  if (j.is_object()) {
    if (j.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    std::size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
      out += pad + OneLine(ordered(it.key())) + ": ";
      AppendPretty(it.value(), indent + 2, out);
      out += i + 1 < j.size() ? ",\n" : "\n";
    }
    out += close + "}";
    return;
  }
  if (j.is_array() && !j.empty()) {
    const std::string line = HoldsObject(j) ? std::string() : OneLine(j);
    if (!line.empty() && line.size() + static_cast<std::size_t>(indent) <= 100) {
      out += line;
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < j.size(); ++i) {
      out += pad;
      AppendPretty(j[i], indent + 2, out);
      out += i + 1 < j.size() ? ",\n" : "\n";
    }
    out += close + "]";
    return;
  }
  out += OneLine(j);
}

}  // namespace

std::string SceneFileText(const ordered& doc) {
  std::string out;
  AppendPretty(doc, 0, out);
  return out + "\n";
}

bool SceneToJson(Scene& scene, ordered* out, std::string* error) {
  std::string why;
  DocumentFields<Written> doc;
  const PlanetSettings& settings = scene.Planet();
  ordered mountains = ordered::array();
  for (const Mountain& m : settings.Mountains) {
    MountainFields<Written> mountain;
    mountain.longitude = m.LongitudeDegrees;
    mountain.latitude = m.LatitudeDegrees;
    mountain.height = m.HeightMetres;
    mountain.width = m.WidthDegrees;
    mountains.push_back(WriteFields(std::move(mountain)));
  }
  PlanetFields<Written> planet;
  planet.radius = settings.RadiusMetres;
  planet.seaLevel = settings.SeaLevelMetres;
  planet.mountains = std::move(mountains);
  doc.planet = WriteFields(std::move(planet));
  doc.frameRate = scene.FrameRate;
  doc.frames = ordered::array({scene.FirstFrame, scene.LastFrame});
  // The scene as its first frame evaluates it, whatever was evaluated
  // since it was loaded, with the driven objects and those on cycles at the
  // poses every frame starts them from (Scene::KeepPoses): what the saved
  // scene, loaded, comes back to.
  scene.EvaluateFrame(scene.FirstFrame);
  scene.RestoreRest();
  ordered objects = ordered::array();
  for (Plugged* object : scene.Objects()) {
    ordered entry;
    const int index = scene.IndexOf(object);
    const bool writePose = !scene.PoseAtRest(index) || scene.PoseGiven(index);
    if (!ObjectEntry(*object, writePose, &entry, &why)) {
      if (error != nullptr) *error = why;
      return false;
    }
    objects.push_back(std::move(entry));
  }
  doc.objects = std::move(objects);
  *out = WriteFields(std::move(doc));
  return true;
}

bool SaveSceneFile(Scene& scene, const std::string& path, std::string* error) {
  ordered doc;
  std::string why;
  if (!SceneToJson(scene, &doc, &why)) {
    if (error != nullptr) *error = fmt::format("{}: {}", path, why);
    return false;
  }
  return WriteFileAtomically(path, SceneFileText(doc), error);
}

}  // namespace qv::qvhost
