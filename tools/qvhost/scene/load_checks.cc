// SPDX-License-Identifier: Apache-2.0
// Checks of a loaded scene: overwritten values applied again as edits, unusable curves, cameras
// nothing places, poses a mover overwrites.
#include "tools/qvhost/scene/load_checks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/object.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/space_curve_object.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_json.h"

namespace qv::qvhost {

using nlohmann::json;

namespace {

// The name objects drive others by: a mover places its "Object".
constexpr const char* kDrivenReference = kDrivingReference;

ParamObj* AsParamObj(Plugged* p) { return dynamic_cast<ParamObj*>(p); }

std::string ObjectLabel(const LoadedObject& o) {
  return fmt::format("{:?} ({})", AsParamObj(o.Object)->ObjectName, o.Place);
}

// A value in the file's notation: 1, 0.5, [10, 46, 500], "text".
std::string ValueText(const json& v) {
  if (v.is_array()) {
    std::string text = "[";
    for (std::size_t i = 0; i < v.size(); ++i) text += (i > 0 ? ", " : "") + ValueText(v[i]);
    return text + "]";
  }
  if (v.is_number_float()) {
    const double x = v.get<double>();
    if (std::isnan(x)) return "nan";
    // Whole numbers as a person writes them (-7000000, not -7e+06).
    if (std::abs(x) < 1e15 && x == std::floor(x)) return std::to_string(static_cast<long long>(x));
    return scene_json::NumberText(x);
  }
  return v.dump();
}

// Equal up to the rounding of a conversion there and back: each number to
// 1e-9 of the largest magnitude among them (at least 1). Two values that are
// not both finite are equal only when identical.
bool SameValue(const json& a, const json& b) {
  if (a.is_array() && b.is_array() && a.size() == b.size()) {
    double scale = 1.0;
    for (const json* v : {&a, &b}) {
      for (const json& x : *v) {
        if (!x.is_number()) return a == b;
        scale = std::max(scale, std::abs(x.get<double>()));
      }
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double x = a[i].get<double>();
      const double y = b[i].get<double>();
      if (!std::isfinite(x) || !std::isfinite(y)) {
        if (!(x == y)) return false;
      } else if (std::abs(x - y) > 1e-9 * scale) {
        return false;
      }
    }
    return true;
  }
  if (a.is_number_float() || b.is_number_float()) {
    if (!a.is_number() || !b.is_number()) return false;
    const double x = a.get<double>();
    const double y = b.get<double>();
    return x == y || std::abs(x - y) <= 1e-9 * std::max({1.0, std::abs(x), std::abs(y)});
  }
  return a == b;
}

// Sets parameter `index` of `object` to `value` (its one key) as the host's
// editor does, and tells the object through its change code.
// Objects that refer to `target` through a reference named `refName`
// (any reference when empty), by name.
// Every object's referrers, found in one pass over the scene (asking each
// object's in turn would cost O(n²) for n objects): target -> (referrer,
// reference index), referrers in scene order.
using Referrers = std::unordered_map<const Plugged*, std::vector<std::pair<const ParamObj*, int>>>;

Referrers ReferrersIn(Scene& scene) {
  Referrers referrers;
  for (Plugged* p : scene.Objects()) {
    const ParamObj* obj = AsParamObj(p);
    if (obj->ObjectRefs.Refs == nullptr) continue;
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      const Plugged* target = obj->ObjectRefs.Refs[r];
      if (target != nullptr && target != p) referrers[target].emplace_back(obj, r);
    }
  }
  return referrers;
}

std::vector<std::string> ReferrersOf(const Referrers& referrers, Plugged* target,
                                     const std::string& refName) {
  std::vector<std::string> names;
  const auto found = referrers.find(target);
  if (found == referrers.end()) return names;
  for (const auto& [obj, r] : found->second) {
    if (!refName.empty() &&
        (obj->ObjectRefs.Names == nullptr || obj->ObjectRefs.Names[r] != refName)) {
      continue;
    }
    // Each referrer once, however many of its references lead here.
    if (!names.empty() && names.back() == obj->ObjectName) continue;
    names.push_back(obj->ObjectName);
  }
  return names;
}

// "a", "b" and "c" (names not empty).
std::string NameList(const std::vector<std::string>& names) {
  if (names.size() == 1) return fmt::format("{:?}", names.front());
  const std::vector<std::string> head(names.begin(), names.end() - 1);
  return fmt::format("{:?} and {:?}", fmt::join(head, ", "), names.back());
}

// Sets parameter `index` of `object` to `value` (its one key), without
// telling the object.
void SetPlain(ParamObj& object, int index, const json& value) {
  Param* param = object.Params.Items[index];
  switch (param->Type()) {
    case ParamType::kInt:
      static_cast<SParam<int>*>(param)->SetKeys({{0.0, value.get<int>()}});
      break;
    case ParamType::kDouble:
      static_cast<SParam<double>*>(param)->SetKeys({{0.0, value.get<double>()}});
      break;
    case ParamType::kVec3d:
      static_cast<SParam<Vec3d>*>(param)->SetKeys(
          {{0.0, Vec3d(value[0].get<double>(), value[1].get<double>(), value[2].get<double>())}});
      break;
    case ParamType::kString:
      static_cast<SParam<std::string>*>(param)->SetKeys({{0.0, value.get<std::string>()}});
      break;
  }
}

// Sets parameter `index` of `object` to `value` as the host's editor does,
// and tells the object through its change code.
void ApplyAsEdit(ParamObj& object, int index, const json& value) {
  object.PrepareForParameterSetChanged();
  SetPlain(object, index, value);
  object.ParameterSetChanged();
  UpdateScope scope(object);
  object.Update(index, globalCore->CurrentContext);
}

void CheckOverwrittenValues(Scene& scene, const std::vector<LoadedObject>& objects) {
  // What the objects overwrote in their PostLoad: applied again as edits,
  // in evaluation order, so that a referenced object has its edits first.
  // Which values PostLoad overwrote is decided before any edit, so that an
  // edit's own writes (a triple's edit rewrites its group's offset) are not
  // taken for PostLoad's and edited back.
  std::vector<std::pair<const LoadedObject*, const LoadedObject::PlainValue*>> overwritten;
  // By object, so that n objects are matched in O(n).
  std::unordered_map<const Plugged*, const LoadedObject*> byObject;
  for (const LoadedObject& o : objects) byObject.emplace(o.Object, &o);
  for (Plugged* p : scene.EvaluationOrder()) {
    const auto found = byObject.find(p);
    if (found == byObject.end()) continue;
    const LoadedObject* it = found->second;
    for (const LoadedObject::PlainValue& v : it->PlainValues) {
      if (!SameValue(PlainValueOf(*p, v.Index), v.Loaded)) overwritten.emplace_back(&*it, &v);
    }
  }
  // An edit that would overwrite another value the file gives is undone:
  // the file says two things that disagree (a saved file gives a mover's
  // offset and its triple, and the offset is what the mover keeps), and the
  // value the object kept stands.
  std::vector<std::pair<const LoadedObject::PlainValue*, std::string>> disagreeing;
  for (const auto& [o, v] : overwritten) {
    ParamObj& obj = *AsParamObj(o->Object);
    std::vector<json> before;
    for (const LoadedObject::PlainValue& u : o->PlainValues) {
      before.push_back(PlainValueOf(*o->Object, u.Index));
    }
    ApplyAsEdit(obj, v->Index, v->Loaded);
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < o->PlainValues.size(); ++i) {
      const LoadedObject::PlainValue& u = o->PlainValues[i];
      if (&u == v || before[i].is_null() ||
          SameValue(PlainValueOf(*o->Object, u.Index), before[i])) {
        continue;
      }
      changed.push_back(u.Name);
    }
    if (changed.empty()) continue;
    std::string others = fmt::format("{:?}", fmt::join(changed, ", "));
    obj.PrepareForParameterSetChanged();
    for (std::size_t i = 0; i < o->PlainValues.size(); ++i) {
      if (!before[i].is_null()) SetPlain(obj, o->PlainValues[i].Index, before[i]);
    }
    obj.ParameterSetChanged();
    UpdateScope scope(obj);
    obj.Update(kUpdateEverything, globalCore->CurrentContext);
    disagreeing.emplace_back(v, others);
  }
  // A full evaluation shows what the objects make of the values: what is
  // still not as given is not used as given.
  if (!overwritten.empty()) scene.UpdateAll(kUpdateEverything);
  for (const LoadedObject& o : objects) {
    for (const LoadedObject::PlainValue& v : o.PlainValues) {
      const json now = PlainValueOf(*o.Object, v.Index);
      if (SameValue(now, v.Loaded)) continue;
      std::string why = "the value given is not used as written";
      for (const auto& [value, others] : disagreeing) {
        if (value == &v) {
          why = fmt::format("it disagrees with {}, also given, which the object keeps", others);
        }
      }
      scene.AddWarning(
          fmt::format("{}: {:?} {} is overwritten by the object, which holds {} after loading; {}",
                      ObjectLabel(o), v.Name, ValueText(v.Loaded),
                      now.is_null() ? std::string("keyed values") : ValueText(now), why));
    }
  }
}

void CheckCurves(Scene& scene, const std::vector<LoadedObject>& objects) {
  const Referrers referrers = ReferrersIn(scene);
  for (const LoadedObject& o : objects) {
    auto* curve = dynamic_cast<SpaceCurveObject*>(o.Object);
    if (curve == nullptr || curve->IsCurveValid()) continue;
    std::string problem = curve->CurveProblem();
    if (problem.empty()) problem = "no reason given";
    const std::vector<std::string> followers = ReferrersOf(referrers, o.Object, "");
    std::string stopped;
    if (!followers.empty()) {
      stopped = fmt::format("; {}, {}", NameList(followers),
                            followers.size() == 1 ? "which refers to it, does not move"
                                                  : "which refer to it, do not move");
    }
    scene.AddWarning(
        fmt::format("{}: the curve cannot be evaluated: {}{}", ObjectLabel(o), problem, stopped));
  }
}

bool SameMatrix(const Matrix& a, const Matrix& b) {
  double scale = 1.0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) scale = std::max({scale, std::abs(a.m[r][c]), std::abs(b.m[r][c])});
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!(std::abs(a.m[r][c] - b.m[r][c]) <= 1e-9 * scale)) return false;
    }
  }
  return true;
}

void CheckPoses(Scene& scene, const std::vector<LoadedObject>& objects) {
  const Referrers referrers = ReferrersIn(scene);
  // Where each object comes in the evaluation order: of two drivers of one
  // object the later one's pose is what the frame shows.
  std::unordered_map<std::string, std::size_t> position;
  const std::vector<Plugged*>& order = scene.EvaluationOrder();
  for (std::size_t k = 0; k < order.size(); ++k) position[AsParamObj(order[k])->ObjectName] = k;
  for (const LoadedObject& o : objects) {
    const std::vector<std::string> drivers = ReferrersOf(referrers, o.Object, kDrivenReference);
    if (drivers.size() > 1) {
      const std::string last = *std::max_element(
          drivers.begin(), drivers.end(),
          [&](const std::string& a, const std::string& b) { return position[a] < position[b]; });
      scene.AddWarning(fmt::format(
          "{}: driven through {:?} by {}; each frame it has the pose of the one evaluated last "
          "({:?}), the others' is lost",
          ObjectLabel(o), kDrivenReference, NameList(drivers), last));
    }
    const bool camera = dynamic_cast<Camera*>(o.Object) != nullptr;
    auto* object = dynamic_cast<Object*>(o.Object);
    if (object != nullptr && !o.PoseField.empty() &&
        !SameMatrix(object->ObjectMatrix, o.LoadedMatrix)) {
      const std::string by =
          drivers.empty() ? std::string("while loading")
                          : fmt::format("by {}, which {} it through {:?}", NameList(drivers),
                                        drivers.size() == 1 ? "drives" : "drive", kDrivenReference);
      scene.AddWarning(
          fmt::format("{}: its {:?} is overwritten {}", ObjectLabel(o), o.PoseField, by));
    }
    if (camera && drivers.empty() && o.PoseField.empty()) {
      scene.AddWarning(ObjectLabel(o) +
                       ": nothing places this camera (no \"camera\" position is given and no "
                       "object drives it through \"Object\"); it looks from the planet centre");
    }
  }
}

}  // namespace

json PlainValueOf(Plugged& object, int index) {
  ParamObj* obj = AsParamObj(&object);
  if (obj == nullptr || index < 0 || index >= obj->Params.Count) return nullptr;
  Param* param = obj->Params.Items[index];
  if (param->DriverLink != nullptr || param->KeyCount() != 1) return nullptr;
  switch (param->Type()) {
    case ParamType::kInt:
      return static_cast<SParam<int>*>(param)->Keys().front().Value;
    case ParamType::kDouble:
      return static_cast<SParam<double>*>(param)->Keys().front().Value;
    case ParamType::kVec3d: {
      const Vec3d v = static_cast<SParam<Vec3d>*>(param)->Keys().front().Value;
      return json::array({v.x, v.y, v.z});
    }
    case ParamType::kString:
      return static_cast<SParam<std::string>*>(param)->Keys().front().Value;
  }
  return nullptr;
}

void CheckCurvesAtFrame(Scene& scene, int frame) {
  for (Plugged* p : scene.Objects()) {
    auto* curve = dynamic_cast<SpaceCurveObject*>(p);
    if (curve == nullptr || curve->IsCurveValid()) continue;
    const std::string name = fmt::format("{:?}", AsParamObj(p)->ObjectName);
    const std::string problem = curve->CurveProblem();
    // One warning per curve and reason: the first frame that shows it.
    const std::string prefix = fmt::format("{}: the curve cannot be evaluated from frame ", name);
    const std::string tail =
        fmt::format(": {}", problem.empty() ? std::string("no reason given") : problem);
    // The check after loading already named the curve (ObjectLabel).
    const std::string atLoad = fmt::format("{} (objects[", name);
    bool known = false;
    for (const std::string& w : scene.Warnings()) {
      known = known ||
              (w.rfind(prefix, 0) == 0 && w.size() >= tail.size() &&
               w.compare(w.size() - tail.size(), tail.size(), tail) == 0) ||
              w.rfind(atLoad, 0) == 0;
    }
    if (!known) scene.AddWarning(fmt::format("{}{}{}", prefix, frame, tail));
  }
}

bool IsFarFromScene(const Scene& scene, double seconds) {
  const double first = scene.FrameTime(scene.FirstFrame);
  const double last = scene.FrameTime(scene.LastFrame);
  const double margin = std::max(last - first, 1.0);
  return seconds < first - margin || seconds > last + margin;
}

namespace {

// Each parameter's first key far outside the scene's time, once, with how
// many more of its keys are.
void CheckKeyTimes(Scene& scene, const std::vector<LoadedObject>& objects) {
  const double first = scene.FrameTime(scene.FirstFrame);
  const double last = scene.FrameTime(scene.LastFrame);
  for (const LoadedObject& o : objects) {
    for (std::size_t k = 0; k < o.KeyTimes.size();) {
      const LoadedObject::Key& key = o.KeyTimes[k];
      std::size_t end = k;
      int far = 0;
      const LoadedObject::Key* shown = nullptr;
      for (; end < o.KeyTimes.size() && o.KeyTimes[end].Name == key.Name; ++end) {
        if (!IsFarFromScene(scene, o.KeyTimes[end].Seconds)) continue;
        if (far++ == 0) shown = &o.KeyTimes[end];
      }
      if (shown != nullptr) {
        scene.AddWarning(fmt::format(
            "{}: {}: a key at {} s lies far outside the scene's time, {:.6g} s to {:.6g} s (frames "
            "{}-{} at {:g} frames/s){}; key times are seconds of scene time, not frames",
            ObjectLabel(o), shown->Place, scene_json::NumberText(shown->Seconds), first, last,
            scene.FirstFrame, scene.LastFrame, scene.FrameRate,
            far > 1 ? fmt::format(", and {} more of {:?}'s keys", far - 1, shown->Name) : ""));
      }
      k = end;
    }
  }
}

}  // namespace

void CheckLoadedScene(Scene& scene, const std::vector<LoadedObject>& objects) {
  CheckOverwrittenValues(scene, objects);
  CheckCurves(scene, objects);
  CheckPoses(scene, objects);
  CheckKeyTimes(scene, objects);
}

}  // namespace qv::qvhost
