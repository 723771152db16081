// SPDX-License-Identifier: Apache-2.0
// Reading scene files: checks, the objects' records, Load and PostLoad.
#include "tools/qvhost/scene/scene_loader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "host/mojo/core.h"
#include "host/mojo/object.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojo/streams.h"
#include "host/mojoutil/enum_string_parser.h"
#include "host/mojoutil/matrix.h"
#include "tools/qvhost/geo/geo.h"
#include "tools/qvhost/scene/load_checks.h"
#include "tools/qvhost/scene/param_names.h"
#include "tools/qvhost/scene/scene_fields.h"
#include "tools/qvhost/scene/scene_file.h"
#include "tools/qvhost/scene/scene_json.h"
#include "tools/qvhost/scene/transform_check.h"
#include "tools/qvhost/suggest/suggest.h"

namespace qv::qvhost {

using namespace scene_json;

namespace {

// The scene's frame rate, frames per second.
constexpr double kMinFrameRate = 1e-6;
constexpr double kMaxFrameRate = 1e6;
// The planet's radius, sea level and mountain heights, metres.
constexpr double kMaxPlanetMetres = 1e12;

// ---- parameter values ------------------------------------------------------

// A string parameter's value: a choice name or enumeration string for a
// choice-list parameter (`initial` is one); an array of numbers, or of
// arrays of numbers, becomes "a b c; d e f".
json StringValue(const json& v, const std::string& place, const std::string& initial) {
  EnumStringParser choices;
  const bool choiceList = ReadEnumString(initial, choices);
  if (v.is_array()) {
    std::string text;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const json& item = v[i];
      if (i > 0) text += item.is_array() ? "; " : " ";
      if (item.is_array()) {
        for (std::size_t k = 0; k < item.size(); ++k) {
          if (k > 0) text += ' ';
          text += NumberText(FiniteNumber(item[k], Element(Element(place, i), k)));
        }
      } else {
        text += NumberText(FiniteNumber(item, Element(place, i)));
      }
    }
    if (!choiceList) return text;
  }
  if (!choiceList) return String(v, place);
  const std::vector<std::string> names = ChoicesOf(choices);
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // A choice's name selects it.
    for (int i = 0; i < choices.Count(); ++i) {
      if (s == choices.Choice(i)) {
        choices.SetSelection(i);
        return choices.GetEnumString();
      }
    }
    // An enumeration string of this very list, one choice marked, stands.
    EnumStringParser given;
    if (ReadEnumString(s, given) && given.GetSelection() >= 0 && ChoicesOf(given) == names)
      return s;
  }
  const std::string hint =
      v.is_string() ? suggest::DidYouMean(v.get<std::string>(), names) : std::string();
  Fail(place, fmt::format("expected one of {:?}, found {}{}", fmt::join(names, ", "), Describe(v),
                          hint.empty() ? "" : "; " + hint));
}

// One value for parameter `p` in the record's form.
json ParamValue(const Param& p, const json& v, const std::string& place, const json& initial) {
  switch (p.Type()) {
    case ParamType::kInt:
      if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
      if (!v.is_number_integer()) {
        Fail(place, fmt::format("expected an integer (or true or false), found {}", Describe(v)));
      }
      return Integer(v, place);
    case ParamType::kDouble:
      return FiniteNumber(v, place);
    case ParamType::kVec3d: {
      const Vec3d x = Vector3(v, place);
      return json::array({x.x, x.y, x.z});
    }
    case ParamType::kString:
      return StringValue(v, place, initial.is_string() ? initial.get<std::string>() : "");
  }
  Fail(place, "a parameter of a kind scene files cannot set");
}

// [[time, value], ...] in the record's form: times in seconds, finite,
// strictly increasing, at least one key.
json ParamKeys(const Param& p, const json& keys, const std::string& place, const json& initial) {
  if (!keys.is_array() || keys.empty()) {
    Fail(place, fmt::format("expected an array of [time, value] keys, at least one, found {}",
                            Describe(keys)));
  }
  json out = json::array();
  double previous = 0.0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string at = Element(place, i);
    const json& key = keys[i];
    if (!key.is_array() || key.size() != 2) {
      Fail(at, fmt::format("expected [time in seconds, value], found {}", Describe(key)));
    }
    const double time = FiniteNumber(key[0], Element(at, 0));
    if (i > 0 && !(time > previous)) {
      Fail(Element(at, 0), fmt::format("key times must increase; {} follows {}", NumberText(time),
                                       NumberText(previous)));
    }
    previous = time;
    out.push_back(json::array({time, ParamValue(p, key[1], Element(at, 1), initial)}));
  }
  return out;
}

// Writes the file's value `v` for parameter `p` into its record entry. A
// plain value becomes the parameter's one key; {"keys": [...]} drives the
// parameter by keys of its own (an owned driver, which the objects never
// overwrite); {"stored": [...]} replaces the parameter's own keys. True for
// a plain value.
// (The entry's "keys" and "driver", and the driver's "keys", are the saved
// record's fields, docs/scene-format.md.)
bool ApplyParam(const Param& p, const json& v, const std::string& place, json& entry) {
  const json initial = entry["keys"].is_array() && !entry["keys"].empty() &&
                               entry["keys"][0].is_array() && entry["keys"][0].size() == 2
                           ? entry["keys"][0][1]
                           : json();
  // A value that is no object gives neither field.
  const KeyedValueFields<Found> given = FindFields<KeyedValueFields>(v);
  if (given.keys.value == nullptr && given.stored.value == nullptr) {
    if (v.is_object()) {
      Fail(place, fmt::format("expected a value, {{{:?}: [[time, value], ...]}} or "
                              "{{{:?}: [[time, value], ...]}}, found an object without either",
                              given.keys.key, given.stored.key));
    }
    entry["keys"] = json::array({json::array({0.0, ParamValue(p, v, place, initial)})});
    entry["driver"] = nullptr;
    return true;
  }
  const KeyedValueFields<Found> f = CheckedFields<KeyedValueFields>(v, place);
  if (f.stored.value != nullptr) {
    entry["keys"] = ParamKeys(p, *f.stored.value, Field(place, f.stored.key), initial);
  }
  if (f.keys.value != nullptr) {
    entry["driver"] = {{"keys", ParamKeys(p, *f.keys.value, Field(place, f.keys.key), initial)}};
  } else {
    entry["driver"] = nullptr;
  }
  return false;
}

// ---- curves ----------------------------------------------------------------

// Control points of a host curve from [x, y] points (handles made here) or
// [x, y, in x, in y, out x, out y] points (handles given). Points must have
// increasing x. Made handles follow a monotone cubic: the slope at a point
// is 0 where the neighbouring secants differ in sign (or one is flat),
// else their harmonic mean; the ends are flat. So a profile never
// overshoots its points: a plateau stays level.
json CurvePoints(const json& points, const std::string& place, double range[4]) {
  if (!points.is_array() || points.empty()) {
    Fail(place,
         fmt::format("expected an array of points, at least one, found {}", Describe(points)));
  }
  const std::size_t n = points.size();
  std::vector<std::array<double, 6>> p(n);
  std::vector<bool> given(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string at = Element(place, i);
    const json& q = points[i];
    if (!q.is_array() || (q.size() != 2 && q.size() != 6)) {
      Fail(at, fmt::format("expected [x, y] or [x, y, in x, in y, out x, out y], found {}",
                           Describe(q)));
    }
    for (std::size_t k = 0; k < q.size(); ++k) p[i][k] = FiniteNumber(q[k], Element(at, k));
    given[i] = q.size() == 6;
    if (i > 0 && !(p[i][0] > p[i - 1][0])) {
      Fail(Element(at, 0), fmt::format("point x must increase; {} follows {}", NumberText(p[i][0]),
                                       NumberText(p[i - 1][0])));
    }
  }
  auto secant = [&](std::size_t i) { return (p[i + 1][1] - p[i][1]) / (p[i + 1][0] - p[i][0]); };
  json out = json::array();
  double lowY = p[0][1];
  double highY = p[0][1];
  for (std::size_t i = 0; i < n; ++i) {
    lowY = std::min(lowY, p[i][1]);
    highY = std::max(highY, p[i][1]);
    if (!given[i]) {
      double slope = 0.0;
      if (i > 0 && i + 1 < n) {
        const double a = secant(i - 1);
        const double b = secant(i);
        slope = a * b > 0.0 ? 2.0 * a * b / (a + b) : 0.0;
      }
      const double before =
          i > 0 ? (p[i][0] - p[i - 1][0]) / 3.0 : (n > 1 ? (p[1][0] - p[0][0]) / 3.0 : 0.1);
      const double after =
          i + 1 < n ? (p[i + 1][0] - p[i][0]) / 3.0 : (n > 1 ? (p[i][0] - p[i - 1][0]) / 3.0 : 0.1);
      p[i][2] = p[i][0] - before;
      p[i][3] = p[i][1] - slope * before;
      p[i][4] = p[i][0] + after;
      p[i][5] = p[i][1] + slope * after;
    }
    out.push_back(json::array({p[i][0], p[i][1], p[i][2], p[i][3], p[i][4], p[i][5]}));
  }
  range[0] = p[0][0];
  range[1] = n > 1 ? p[n - 1][0] : p[0][0] + 1.0;
  range[2] = lowY;
  range[3] = highY > lowY ? highY : lowY + 1.0;
  // Finite points can still be too far apart for the handles made from
  // their differences (x from -1.8e308 to 1.8e308): refused, never
  // loaded as infinities.
  for (std::size_t i = 0; i < n; ++i) {
    for (double v : p[i]) {
      if (!std::isfinite(v)) {
        Fail(Element(place, i),
             "the points are too far apart: their differences (and the "
             "handles made from them) exceed the range of double");
      }
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(range[k])) Fail(place, "the points span more than the range of double");
  }
  return out;
}

// ---- placement ---------------------------------------------------------------

json MatrixJson(const Matrix& m) {
  json out = json::array();
  for (const auto& row : m.m) {
    for (double v : row) out.push_back(v);
  }
  return out;
}

// The frame at a longitude and latitude (degrees) and a height above the
// ground (metres): x towards the north pole, y towards increasing
// longitude (west), z up (a right-handed frame; at the poles "north" is the
// direction of longitude 180 from it).
Matrix GeographicFrame(double longitudeDegrees, double latitudeDegrees, double heightMetres) {
  const geo::Enu enu = geo::PlanetEnuAt(longitudeDegrees, latitudeDegrees);
  const double ground = globalCore->PlanetHeight(enu.Up, 1.0);
  Matrix m;
  m.SetRow(0, enu.North);
  m.SetRow(1, -enu.East);
  m.SetRow(2, enu.Up);
  m.SetRow(3, enu.Up * (ground + heightMetres));
  return m;
}

// The object's pose from "matrix", "position" or "at" into the record's
// "matrix" (the record's "camera" and "inverse" are the saved record's).
void ApplyPlacement(const ObjectFields<Found>& f, const std::string& place, json& record) {
  const json* matrix = f.matrix.value;
  const json* position = f.position.value;
  const json* at = f.at.value;
  const int given = (matrix != nullptr) + (position != nullptr) + (at != nullptr);
  if (given == 0) return;
  const char* which = matrix != nullptr     ? f.matrix.key
                      : position != nullptr ? f.position.key
                                            : f.at.key;
  if (given > 1) {
    Fail(place, fmt::format("give at most one of {:?}, {:?} and {:?}", f.matrix.key, f.position.key,
                            f.at.key));
  }
  if (record.contains("camera")) {
    constexpr CameraFields<const char*> pose = FieldNames<CameraFields>();
    Fail(Field(place, which),
         fmt::format("a camera is placed by {:?} ({}, {}, {}, {})", f.camera.key, pose.position,
                     pose.view, pose.up, pose.fov));
  }
  if (!record.contains("matrix")) {
    Fail(Field(place, which), "this kind of object has no transform to place");
  }
  Matrix m;
  if (matrix != nullptr) {
    const std::string p = Field(place, f.matrix.key);
    // 16 numbers row by row, or 4 rows of 4.
    const bool rows = matrix->is_array() && matrix->size() == 4 &&
                      std::all_of(matrix->begin(), matrix->end(),
                                  [](const json& r) { return r.is_array() && r.size() == 4; });
    if (!rows && !(matrix->is_array() && matrix->size() == 16)) {
      Fail(p, fmt::format("expected 4 rows of 4 finite numbers (or 16 numbers), found {}",
                          Describe(*matrix)));
    }
    for (std::size_t i = 0; i < 16; ++i) {
      m.m[i / 4][i % 4] =
          rows ? FiniteNumber((*matrix)[i / 4][i % 4], Element(Element(p, i / 4), i % 4))
               : FiniteNumber((*matrix)[i], Element(p, i));
    }
    // Rows 0 to 2 are the images of the local axes: they must span space,
    // or the object has no inverse and no axes to export (the writer leaves
    // out what this refuses: transform_check.h).
    if (FaultOfTransform(m) == TransformFault::kSingular) {
      Fail(p,
           "the matrix is singular: rows 0 to 2 (the images of the local x, y and z axes) "
           "must not be zero or lie in one plane");
    }
  } else if (position != nullptr) {
    m = Matrix::Translation(Vector3(*position, Field(place, f.position.key)));
  } else {
    const std::string p = Field(place, f.at.key);
    const GeographicFields<Found> g = CheckedFields<GeographicFields>(*at, p);
    auto number = [&](const Found& field) {
      if (field.value == nullptr) Fail(Field(p, field.key), "missing; expected a finite number");
      return FiniteNumber(*field.value, Field(p, field.key));
    };
    const double latitude = number(g.latitude);
    if (latitude < -90.0 || latitude > 90.0) {
      Fail(Field(p, g.latitude.key),
           fmt::format("expected degrees from -90 to 90, found {}", NumberText(latitude)));
    }
    m = GeographicFrame(number(g.longitude), latitude, number(g.height));
  }
  // The object computes its inverse: a matrix too large or too small for
  // that in double precision (or a place beyond it) is refused, not loaded
  // as infinities.
  if (FaultOfTransform(m) != TransformFault::kNone) {
    Fail(Field(place, which),
         "too large: the transform or its inverse exceeds the range of double");
  }
  record["matrix"] = MatrixJson(m);
  // The object computes its inverse from the matrix.
  record.erase("inverse");
}

// The object's "camera" (`field`, given) into the record's "camera" pose
// (whose "position", "view", "up" and "fov" are the saved record's). True
// when the file gives the camera's position.
bool ApplyCamera(const Found& field, const std::string& objectPlace, json& record) {
  const std::string place = Field(objectPlace, field.key);
  if (!record.contains("camera")) Fail(place, fmt::format("only a camera has {:?}", field.key));
  const CameraFields<Found> c = CheckedFields<CameraFields>(*field.value, place);
  json& pose = record["camera"];
  Vec3d position = Vector3(pose["position"], place);
  if (c.position.value != nullptr) {
    position = Vector3(*c.position.value, Field(place, c.position.key));
    pose["position"] = json::array({position.x, position.y, position.z});
  }
  if (c.view.value != nullptr && c.target.value != nullptr) {
    Fail(place, fmt::format("give {:?} or {:?}, not both", c.view.key, c.target.key));
  }
  Vec3d view = Vector3(pose["view"], place);
  if (c.view.value != nullptr) view = Vector3(*c.view.value, Field(place, c.view.key));
  if (c.target.value != nullptr) {
    view = Vector3(*c.target.value, Field(place, c.target.key)) - position;
  }
  Vec3d up = Vector3(pose["up"], place);
  if (c.up.value != nullptr) up = Vector3(*c.up.value, Field(place, c.up.key));
  if (!std::isfinite(view.x) || !std::isfinite(view.y) || !std::isfinite(view.z)) {
    Fail(Field(place, c.target.key),
         "too far from the position: the view direction exceeds the "
         "range of double");
  }
  // The test the writer keeps a pose by (transform_check.h).
  if (!CameraPoseFits(position, view, up)) {
    Fail(place, "the view direction must be non-zero and not parallel to up");
  }
  pose["view"] = json::array({view.x, view.y, view.z});
  pose["up"] = json::array({up.x, up.y, up.z});
  if (c.fov.value != nullptr) {
    const double fov = FiniteNumber(*c.fov.value, Field(place, c.fov.key));
    if (!(fov > 0.0 && fov < 180.0)) {
      Fail(Field(place, c.fov.key),
           fmt::format("expected degrees between 0 and 180, found {}", NumberText(fov)));
    }
    pose["fov"] = fov;
  }
  return c.position.value != nullptr;
}

// ---- the document ------------------------------------------------------------

struct Pending {
  std::string place;
  ObjectFields<Found> entry;  // the file's fields of the object
  Plugged* object = nullptr;
  ParamObj* obj = nullptr;
  bool named = false;
  // Plain parameter values the file gives (index, name), its key times and
  // its pose field, for the checks after loading.
  std::vector<std::pair<int, std::string>> plainParams;
  std::vector<LoadedObject::Key> keyTimes;
  std::string poseField;
  bool poseGiven = false;
};

void ReadPlanet(const Found& field, Scene& scene) {
  const std::string place = field.key;
  const PlanetFields<Found> planet = CheckedFields<PlanetFields>(*field.value, place);
  PlanetSettings settings;
  // Lengths of the planet within kMaxPlanetMetres: the heights of points on
  // it and the scenes around it then stay far inside double (and the
  // planet's mesh inside glTF's floats).
  auto bounded = [](double v, const std::string& at) {
    if (!(std::fabs(v) <= kMaxPlanetMetres)) {
      Fail(at, fmt::format("expected metres within {}, found {}", NumberText(kMaxPlanetMetres),
                           NumberText(v)));
    }
    return v;
  };
  if (const Found& r = planet.radius; r.value != nullptr) {
    settings.RadiusMetres =
        bounded(NumberAbove(*r.value, Field(place, r.key), 0.0), Field(place, r.key));
  }
  if (const Found& s = planet.seaLevel; s.value != nullptr) {
    settings.SeaLevelMetres =
        bounded(FiniteNumber(*s.value, Field(place, s.key)), Field(place, s.key));
  }
  if (const json* mountains = planet.mountains.value) {
    const std::string list = Field(place, planet.mountains.key);
    RequireArray(*mountains, list);
    for (std::size_t i = 0; i < mountains->size(); ++i) {
      const std::string at = Element(list, i);
      const MountainFields<Found> m = CheckedFields<MountainFields>((*mountains)[i], at);
      auto number = [&](const Found& f) {
        if (f.value == nullptr) Fail(Field(at, f.key), "missing; expected a finite number");
        return FiniteNumber(*f.value, Field(at, f.key));
      };
      Mountain mountain;
      mountain.LongitudeDegrees = number(m.longitude);
      mountain.LatitudeDegrees = number(m.latitude);
      mountain.HeightMetres = bounded(number(m.height), Field(at, m.height.key));
      if (m.width.value == nullptr) {
        Fail(Field(at, m.width.key), "missing; expected a number above 0");
      }
      mountain.WidthDegrees = NumberAbove(*m.width.value, Field(at, m.width.key), 0.0);
      settings.Mountains.push_back(mountain);
    }
  }
  scene.SetPlanet(settings);
}

void ReadFrames(const DocumentFields<Found>& doc, Scene& scene) {
  if (const json* rate = doc.frameRate.value) {
    const std::string place = doc.frameRate.key;
    const double fps = FiniteNumber(*rate, place);
    // Within these every frame's time is finite and frames stay apart in
    // double precision (and glTF's times are checked before a run).
    if (!(fps >= kMinFrameRate && fps <= kMaxFrameRate)) {
      Fail(place, fmt::format("expected frames per second from {} to {}, found {}",
                              NumberText(kMinFrameRate), NumberText(kMaxFrameRate), rate->dump()));
    }
    scene.FrameRate = fps;
  }
  if (const json* frames = doc.frames.value) {
    const std::string place = doc.frames.key;
    if (!frames->is_array() || frames->size() != 2) {
      Fail(place, fmt::format("expected [first, last], found {}", Describe(*frames)));
    }
    const int first = Integer((*frames)[0], Element(place, 0));
    const int last = Integer((*frames)[1], Element(place, 1));
    if (first < 0) Fail(Element(place, 0), "expected a frame number of 0 or more");
    if (last < first) Fail(Element(place, 1), "expected a frame number of at least the first");
    scene.FirstFrame = first;
    scene.LastFrame = last;
  }
}

// The document's "objects" (`field`, given), each checked, then created.
void CreateObjects(const Found& field, Scene& scene, std::vector<Pending>& pending) {
  const json& objects = *field.value;
  const std::string list = field.key;
  RequireArray(objects, list);
  // The names the file gives, with the index of the object that gave each,
  // first: objects without one are named around all of them.
  std::unordered_map<std::string, std::size_t> given;
  pending.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    Pending& p = pending.emplace_back();
    p.place = Element(list, i);
    p.entry = CheckedFields<ObjectFields>(objects[i], p.place);
    if (const Found& n = p.entry.name; n.value != nullptr) {
      const std::string name = String(*n.value, Field(p.place, n.key));
      if (name.empty()) Fail(Field(p.place, n.key), "expected a non-empty name");
      const auto [it, added] = given.emplace(name, i);
      if (!added) {
        Fail(Field(p.place, n.key),
             fmt::format("{:?} is already the name of {}; names must be unique", name,
                         Element(list, it->second)));
      }
    }
  }
  std::unordered_set<std::string> reserved;
  for (const auto& entry : given) reserved.insert(entry.first);
  scene.ReserveNames(std::move(reserved));
  for (Pending& p : pending) {
    const Found& type = p.entry.type;
    if (type.value == nullptr) {
      Fail(Field(p.place, type.key), "missing; expected an object type name");
    }
    const std::string typeName = String(*type.value, Field(p.place, type.key));
    std::string name;
    if (const json* n = p.entry.name.value) {
      name = n->get<std::string>();
      p.named = true;
    }
    std::string error;
    // Without a name the object's own (its type's base name), made unique
    // among every object and every name the file gives.
    p.object = scene.Create(typeName, name, &error);
    if (p.object == nullptr) Fail(Field(p.place, type.key), error);
    p.obj = dynamic_cast<ParamObj*>(p.object);
  }
  scene.ReserveNames({});
}

// The file's fields of one object, written into its record.
void ApplyObject(Pending& p, Scene& scene, json& record) {
  const ObjectFields<Found>& entry = p.entry;

  // Parameter set: the file's, or the one the object saves.
  int set = record.value("parameterSet", 2);
  if (const json* s = entry.parameterSet.value) {
    const int saved = set;
    set = Integer(*s, Field(p.place, entry.parameterSet.key));
    // The set the object saves itself is always good; another must be one
    // the object knows.
    if (set != saved && p.obj->ParameterSetSize(set) < 0) {
      Fail(Field(p.place, entry.parameterSet.key),
           fmt::format("{:?} knows no parameter set {}", p.object->GetTypeName(), set));
    }
    record["parameterSet"] = set;
  }
  const int setSize = p.obj->ParameterSetSize(set);
  const int count = setSize < 0 ? p.obj->Params.Count : std::min(setSize, p.obj->Params.Count);
  json& params = record["params"];
  // A record of an older set holds that set's parameters only.
  while (params.size() > static_cast<std::size_t>(count)) params.erase(params.size() - 1);

  if (const json* given = entry.params.value) {
    const std::string place = Field(p.place, entry.params.key);
    RequireObject(*given, place);
    std::vector<std::string> namedBy(static_cast<std::size_t>(count));
    for (auto it = given->begin(); it != given->end(); ++it) {
      const std::string at = NamedField(place, it.key());
      std::string error;
      const int index = ResolveParamName(*p.obj, it.key(), count, &error);
      if (index < 0) {
        Fail(at, setSize >= 0 && setSize < p.obj->Params.Count
                     ? fmt::format("{} (in parameter set {})", error, set)
                     : error);
      }
      std::string& earlier = namedBy[static_cast<std::size_t>(index)];
      if (!earlier.empty()) {
        Fail(at, fmt::format("names the same parameter as {:?}", earlier));
      }
      earlier = it.key();
      json& paramRecord = params[static_cast<std::size_t>(index)];
      if (ApplyParam(*p.obj->Params.Items[index], it.value(), at, paramRecord)) {
        p.plainParams.emplace_back(index, it.key());
      } else {
        // The times as read (checked, increasing), with their places.
        const std::string local = NamedField("params", it.key());
        if (Find(it.value(), "stored") != nullptr) {
          for (std::size_t k = 0; k < paramRecord["keys"].size(); ++k) {
            p.keyTimes.push_back({it.key(), Element(Field(local, "stored"), k),
                                  paramRecord["keys"][k][0].get<double>()});
          }
        }
        if (Find(it.value(), "keys") != nullptr) {
          const json& keys = paramRecord["driver"]["keys"];
          for (std::size_t k = 0; k < keys.size(); ++k) {
            p.keyTimes.push_back(
                {it.key(), Element(Field(local, "keys"), k), keys[k][0].get<double>()});
          }
        }
      }
    }
  }

  if (const json* refs = entry.refs.value) {
    const std::string place = Field(p.place, entry.refs.key);
    RequireObject(*refs, place);
    for (auto it = refs->begin(); it != refs->end(); ++it) {
      const std::string at = NamedField(place, it.key());
      const int index = Scene::ReferenceIndex(*p.object, it.key());
      if (index < 0) {
        std::string error;
        scene.SetReference(*p.object, it.key(), nullptr, &error);
        Fail(at, error);
      }
      json& target = record["refs"][static_cast<std::size_t>(index)]["target"];
      if (it.value().is_null()) {
        target = nullptr;
        continue;
      }
      const std::string name = String(it.value(), at);
      Plugged* other = scene.Find(name);
      if (other == nullptr) {
        const std::string hint = suggest::DidYouMean(name, scene.Names());
        Fail(at, fmt::format("no object named {:?} in the scene{}", name,
                             hint.empty() ? "" : "; " + hint));
      }
      if (!Scene::Accepts(*p.object, index, *other)) {
        Fail(at, fmt::format("reference {:?} of a {:?} does not accept {:?}, a {:?}", it.key(),
                             p.object->GetTypeName(), name, other->GetTypeName()));
      }
      target = name;
    }
  }

  if (const json* curves = entry.curves.value) {
    const std::string place = Field(p.place, entry.curves.key);
    RequireObject(*curves, place);
    for (auto it = curves->begin(); it != curves->end(); ++it) {
      const std::string at = NamedField(place, it.key());
      json* holder = nullptr;
      std::vector<std::string> known;
      for (json& c : record["curves"]) {
        if (c.value("name", "") == it.key()) holder = &c;
        known.push_back(c.value("name", ""));
      }
      if (holder == nullptr) {
        std::string hint = suggest::DidYouMean(it.key(), known);
        if (!hint.empty()) hint += " ";
        Fail(at, fmt::format(
                     "no curve {:?}; {}{:?} {}", it.key(), hint, p.object->GetTypeName(),
                     known.empty() ? "has none" : fmt::format("has {:?}", fmt::join(known, ", "))));
      }
      double range[4];
      (*holder)["points"] = CurvePoints(it.value(), at, range);
      (*holder)["input"] = json::array({range[0], range[1]});
      (*holder)["output"] = json::array({range[2], range[3]});
    }
  }

  ApplyPlacement(entry, p.place, record);
  for (const Found* pose : {&entry.matrix, &entry.position, &entry.at}) {
    if (pose->value != nullptr) p.poseField = pose->key;
  }
  // A camera's pose is the file's when the file gives its position.
  if (entry.camera.value != nullptr && ApplyCamera(entry.camera, p.place, record)) {
    p.poseField = entry.camera.key;
  }
  // Whether the file states any of the pose: a camera's aim without its
  // position is a pose of its own too, which a save must keep.
  p.poseGiven = !p.poseField.empty();
  if (const json* camera = entry.camera.value; camera != nullptr) {
    const CameraFields<Found> c = FindFields<CameraFields>(*camera);
    p.poseGiven = p.poseGiven || c.view.value != nullptr || c.target.value != nullptr ||
                  c.up.value != nullptr;
  }
  if (const json* colour = entry.colour.value) {
    const std::string place = Field(p.place, entry.colour.key);
    if (!record.contains("colour")) Fail(place, "this kind of object has no preview colour");
    const Vec3d c = Vector3(*colour, place);
    for (double v : {c.x, c.y, c.z}) {
      if (v < 0.0 || v > 1.0) Fail(place, "expected 3 numbers from 0 to 1");
    }
    record["colour"] = json::array({c.x, c.y, c.z});
  }
}

std::unique_ptr<Scene> Load(const PluginRegistry& registry, const std::string& text) {
  const json parsed = ParseWithoutRepeatedKeys(text);
  if (!parsed.is_object()) {
    Fail("", fmt::format("expected an object with {:?}, found {}",
                         FieldNames<DocumentFields>().objects, Describe(parsed)));
  }
  const DocumentFields<Found> doc = CheckedFields<DocumentFields>(parsed, "");

  auto scene = std::make_unique<Scene>(registry);
  if (doc.planet.value != nullptr) ReadPlanet(doc.planet, *scene);
  ReadFrames(doc, *scene);
  if (doc.objects.value == nullptr) Fail(doc.objects.key, "missing; expected an array of objects");

  std::vector<Pending> pending;
  CreateObjects(doc.objects, *scene, pending);
  // As the host loads: every record in file order, then every PostLoad
  // with the loaded objects, at the time of the scene's first frame. Each
  // record is made, loaded and let go in turn, so that a scene of many
  // objects holds one record at a time, not all of them.
  globalCore->SetTime(scene->FrameTime(scene->FirstFrame));
  MojoInputStream in(json::array());
  for (Pending& p : pending) {
    // What the fresh object saves is the record to start from: every field
    // the host bases read is in it, with the object's own initial values.
    json record;
    {
      MojoOutputStream out;
      if (p.obj->Save(out) == 0 || out.LastRecord() == nullptr) {
        Fail(p.place, fmt::format("a fresh {:?} saves no record", p.object->GetTypeName()));
      }
      // Taken, not copied: the stream goes with this block.
      record = std::move(*out.LastRecord());
    }
    ApplyObject(p, *scene, record);
    in.Append(std::move(record));
    if (p.obj->Load(in) == 0) {
      // The host bases' message names the object and the field already.
      if (!in.Error.empty()) Fail("", in.Error);
      Fail(p.place, "the object refused its record");
    }
    in.ReleaseRead();
  }
  // The poses as the records gave them, before any evaluation: where a
  // cycle of references starts every frame (Scene::KeepPoses).
  std::vector<Pose> asLoaded = scene->CapturePoses();
  std::vector<Pose> own = asLoaded;
  std::vector<bool> poseGiven;
  poseGiven.reserve(pending.size());
  for (const Pending& p : pending) poseGiven.push_back(p.poseGiven);
  // What each plain value became in Load (an older parameter set is
  // upgraded there): what the objects later overwrite is measured from it.
  std::vector<LoadedObject> checks;
  for (Pending& p : pending) {
    LoadedObject check;
    check.Object = p.object;
    check.Place = p.place;
    check.PoseField = p.poseField;
    check.KeyTimes = std::move(p.keyTimes);
    if (auto* object = dynamic_cast<Object*>(p.object)) check.LoadedMatrix = object->ObjectMatrix;
    for (const auto& [index, name] : p.plainParams) {
      json value = PlainValueOf(*p.object, index);
      if (!value.is_null()) check.PlainValues.push_back({index, name, std::move(value)});
    }
    checks.push_back(std::move(check));
  }
  TList<Plugged*> loaded;
  for (Pending& p : pending) loaded.Append(p.object);
  // References are taken up while the scene is read, before any PostLoad,
  // so that the evaluation order below follows them. Nothing is evaluated
  // before PostLoad: an object's first evaluation is the full one inside its
  // PostLoad, as in any host that loads a file, and it takes its references
  // up there. Names are found through the scene's map.
  const std::function<Plugged*(const std::string&)> byName = [&scene](const std::string& name) {
    return scene->Find(name);
  };
  for (Pending& p : pending) {
    if (p.obj->ResolveReferences(byName) == 0) {
      Fail(p.place, "references or parameter links were left unresolved after loading");
    }
  }
  // PostLoad in reference order, so that each object's full evaluation sees
  // the objects it refers to already loaded and evaluated. The changes are
  // gathered in one batch: an object whose dependee changed after its own
  // PostLoad is re-evaluated once at the end, not once per link above it.
  {
    ChangeBatch batch;
    for (Plugged* object : scene->EvaluationOrder()) {
      const auto index = static_cast<std::size_t>(scene->IndexOf(object));
      Pending& p = pending[index];
      if (p.obj->PostLoad(&loaded) == 0) {
        Fail(p.place, "references or parameter links were left unresolved after loading");
      }
      // What the object makes of itself, before whatever drives it does
      // (its drivers come after it).
      own[index] = scene->CapturePoseOf(index);
    }
  }
  scene->KeepPoses(std::move(asLoaded), std::move(own), std::move(poseGiven));
  CheckLoadedScene(*scene, checks);
  // The parameters as loaded, edits included: what every frame starts from.
  scene->KeepParameterKeys();
  // Loaded as the first frame of a run evaluates it: the state a save
  // writes and a loaded save comes back to.
  scene->EvaluateFrame(scene->FirstFrame);
  return scene;
}

}  // namespace

std::unique_ptr<Scene> LoadSceneText(const PluginRegistry& registry, const std::string& text,
                                     const std::string& fileLabel, std::string* error) {
  try {
    return Load(registry, text);
  } catch (const SceneFileError& fault) {
    if (error != nullptr) *error = fmt::format("{}: {}", fileLabel, fault.what());
    return nullptr;
  }
}

std::unique_ptr<Scene> LoadSceneFile(const PluginRegistry& registry, const std::string& path,
                                     std::string* error, std::uint64_t maxBytes) {
  std::string text;
  std::string why;
  if (!ReadFileText(path, text, &why, maxBytes)) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  return LoadSceneText(registry, text, path, error);
}

}  // namespace qv::qvhost
