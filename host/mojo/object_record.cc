// The host bases' records: what Save writes and Load reads back, and PostLoad.
//
// Each base writes its own fields into one JSON object per object (the
// format is docs/scene-format.md): ParamObj the type, name, parameters,
// references and curves; Object its matrices; PreviewObject its box and
// colour; Camera its pose. Loading is all or nothing: every layer parses its
// fields into temporaries first, the innermost (ParamObj) consumes the
// record, and only when every field was valid does each layer commit, so a
// bad record leaves the object exactly as it was.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/mojo/camera.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/plugin.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojo/streams.h"

using nlohmann::json;

namespace {

// The host value handed to ParameterSetLoaded: the revision of the record
// layout being read.
constexpr HostValue kRecordRevision = 1;
// The parameter set every record is written as.
constexpr int kSavedParameterSet = 2;

// ---- numbers -------------------------------------------------------------
// JSON has no NaN or infinities; they travel as the strings "nan", "inf" and
// "-inf". Finite doubles are written with the shortest digits that read back
// to the same bits.

json NumberToJson(double v) {
  // nlohmann::json dumps a non-finite double as null, which JsonToNumber refuses, so these values
  // have to become strings before they enter a record.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

// Reads back what NumberToJson writes. JSON integers count as numbers too, so a hand-written 3
// becomes 3.0. The three spellings below are the only strings accepted, so a quoted "1.5" is
// refused. On failure out keeps its old value.
bool JsonToNumber(const json& j, double& out) {
  if (j.is_number()) {
    out = j.get<double>();
    return true;
  }
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if (s == "nan")
      out = std::numeric_limits<double>::quiet_NaN();
    else if (s == "inf")
      out = HUGE_VAL;
    else if (s == "-inf")
      out = -HUGE_VAL;
    else
      return false;
    return true;
  }
  return false;
}

// An array of exactly `count` numbers.
bool JsonToNumbers(const json& j, double* out, std::size_t count) {
  if (!j.is_array() || j.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Elements before the bad one are already stored, so out can be half written on failure.
    // Callers therefore pass a temporary and use it only after success.
    if (!JsonToNumber(j[i], out[i])) return false;
  }
  return true;
}

json Vec3ToJson(const Vec3d& v) {
  return json::array({NumberToJson(v.x), NumberToJson(v.y), NumberToJson(v.z)});
}

bool JsonToVec3(const json& j, Vec3d& out) {
  double v[3];
  if (!JsonToNumbers(j, v, 3)) return false;
  out = {v[0], v[1], v[2]};
  return true;
}

json MatrixToJson(const Matrix& m) {
  json out = json::array();
  for (const auto& row : m.m) {
    for (double v : row) out.push_back(NumberToJson(v));
  }
  return out;
}

bool JsonToMatrix(const json& j, Matrix& out) {
  double v[16];
  if (!JsonToNumbers(j, v, 16)) return false;
  // Undoes the row by row order of MatrixToJson: element 6 goes to row 6 / 4 = 1, column 6 % 4 =
  // 2.
  for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = v[i];
  return true;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// ---- parameter values ----------------------------------------------------

const char* TypeName(ParamType type) {
  // These words are part of the record format: ParamObj::Load compares them with the entry's
  // "type", so changing one makes records already written fail to load.
  switch (type) {
    case ParamType::kInt:
      return "int";
    case ParamType::kDouble:
      return "double";
    case ParamType::kVec3d:
      return "vec3";
    case ParamType::kString:
      return "string";
  }
  return "?";
}

// KeysToJson picks one of these by the key's value type, and JsonToKeys picks the JsonToValue of
// the same type. A new parameter type needs an overload in both sets, a word in TypeName and a
// case in VisitParam.
json ValueToJson(int v) { return v; }
json ValueToJson(double v) { return NumberToJson(v); }
json ValueToJson(const Vec3d& v) { return Vec3ToJson(v); }
json ValueToJson(const std::string& v) { return v; }

// Each returns the description of what was expected, or null when `j` held it.
const char* JsonToValue(const json& j, int& out) {
  // The check is on how the number was written: 2.0 is a floating-point value to the library and
  // is refused here, while 2 passes.
  if (!j.is_number_integer()) return "an integer";
  const auto wide = j.get<std::int64_t>();
  // Checked in 64 bits before narrowing: with a 32-bit int, 3000000000 exceeds 2147483647 and is
  // reported instead of wrapping to a negative value.
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return "an integer within the range of int";
  }
  out = static_cast<int>(wide);
  return nullptr;
}
const char* JsonToValue(const json& j, double& out) {
  return JsonToNumber(j, out) ? nullptr : "a number";
}
const char* JsonToValue(const json& j, Vec3d& out) {
  return JsonToVec3(j, out) ? nullptr : "3 numbers";
}
const char* JsonToValue(const json& j, std::string& out) {
  if (!j.is_string()) return "a string";
  out = j.get<std::string>();
  return nullptr;
}

template <typename T>
json KeysToJson(const SParam<T>& p) {
  json keys = json::array();
  for (const ParamKey<T>& k : p.Keys()) {
    keys.push_back(json::array({NumberToJson(k.Time), ValueToJson(k.Value)}));
  }
  return keys;
}

// Reads [[time, value], ...], at least one key. On failure `error` says
// where and what was expected.
template <typename T>
bool JsonToKeys(const json& j, std::vector<ParamKey<T>>& out, std::string& error) {
  // An empty list has to be refused here, because SParam::SetKeys ignores one: the load would
  // report success while the old keys stayed in place.
  if (!j.is_array() || j.empty()) {
    error = ": expected an array of at least one [time, value] key";
    return false;
  }
  out.clear();
  for (std::size_t i = 0; i < j.size(); ++i) {
    const json& key = j[i];
    ParamKey<T> k;
    if (!key.is_array() || key.size() != 2 || !JsonToNumber(key[0], k.Time)) {
      // The text starts with the key's index because the caller puts the field name in front of
      // it, giving for example "keys[1]: expected [time, value]".
      error = "[" + std::to_string(i) + "]: expected [time, value]";
      return false;
    }
    if (const char* expected = JsonToValue(key[1], k.Value)) {
      error = "[" + std::to_string(i) + "]: expected " + expected;
      return false;
    }
    out.push_back(std::move(k));
  }
  return true;
}

// Calls f(SParam<T>&) with the parameter's concrete type; false for a
// parameter that is no SParam of its declared type.
template <typename F>
bool VisitParam(Param* p, F&& f) {
  // The switch picks the type to try and the dynamic_cast confirms it, so a Param of some other
  // class that reports the same type makes this return false without calling f.
  switch (p->Type()) {
    case ParamType::kInt:
      if (auto* s = dynamic_cast<SParam<int>*>(p)) {
        f(*s);
        return true;
      }
      break;
    case ParamType::kDouble:
      if (auto* s = dynamic_cast<SParam<double>*>(p)) {
        f(*s);
        return true;
      }
      break;
    case ParamType::kVec3d:
      if (auto* s = dynamic_cast<SParam<Vec3d>*>(p)) {
        f(*s);
        return true;
      }
      break;
    case ParamType::kString:
      if (auto* s = dynamic_cast<SParam<std::string>*>(p)) {
        f(*s);
        return true;
      }
      break;
  }
  return false;
}

// The index of `p` in its owner's parameter list, or -1.
int IndexInOwner(const Param* p) {
  // A driver's own source has no owner, so it gives -1, as does a parameter that its owner no
  // longer lists. DriverToJson writes no link for a negative index.
  const ParamObj* owner = p->Owner();
  if (owner == nullptr) return -1;
  for (int i = 0; i < owner->Params.Count; ++i) {
    if (owner->Params.Items[i] == p) return i;
  }
  return -1;
}

// Gives one of three forms that StageParam tells apart: null for no driver, "keys" for a driver
// with a source of its own, "object" and "param" for a link to another object's parameter.
json DriverToJson(const ParamDriver* d) {
  if (d == nullptr) return nullptr;
  // An owned source belongs to no object, so it cannot be named; its keys are written out in full
  // and StageParam builds a new source from them.
  if (d->OwnedSource != nullptr && d->Source == d->OwnedSource.get()) {
    json keys;
    VisitParam(d->OwnedSource.get(), [&](auto& s) { keys = KeysToJson(s); });
    return {{"keys", keys}};
  }
  // A link: to the named object's parameter by index. Prefer what the link
  // resolved to; an unresolved link keeps the name it was loaded with.
  ParamObj* object = d->SourceObject;
  int index = d->SourceIndex;
  // The index is looked up again from the live source, so a link stays right even if the
  // parameter's place in its owner's list differs from the stored SourceIndex.
  if (d->Source != nullptr && d->Source->Owner() != nullptr) {
    object = d->Source->Owner();
    index = IndexInOwner(d->Source);
  }
  if (object != nullptr && index >= 0) return {{"object", object->GetName()}, {"param", index}};
  if (!d->SourceName.empty() && index >= 0) return {{"object", d->SourceName}, {"param", index}};
  // Reached when the link has neither an object nor a name, or no valid index. The parameter is
  // then saved as undriven and keeps its own keys.
  return nullptr;
}

json CurveToJson(CurveHolder& holder) {
  json points = json::array();
  if (Curve* curve = holder.GetCurve(holder.Type())) {
    for (const CurvePoint* p = curve->FirstPoint(); p != nullptr; p = p->Next) {
      json values = json::array();
      for (double v : p->Values) values.push_back(NumberToJson(v));
      points.push_back(std::move(values));
    }
  }
  return {
      {"name", holder.Name()},
      {"type", holder.Type()},
      {"input", json::array({NumberToJson(holder.InputLow), NumberToJson(holder.InputHigh)})},
      {"output", json::array({NumberToJson(holder.OutputLow), NumberToJson(holder.OutputHigh)})},
      {"points", std::move(points)}};
}

// ---- reading -------------------------------------------------------------

// "objects[2] \"Mover\"", from the record's own name when it has one.
std::string RecordLabel(int index, const json* record, ParamObj& obj) {
  // The object's current name is the fallback, for a record that is null, no object or without a
  // string name, so the message can still say which object was being loaded.
  std::string name = obj.ObjectName;
  if (record != nullptr && record->is_object()) {
    auto it = record->find("name");
    if (it != record->end() && it->is_string()) name = it->get<std::string>();
  }
  return "objects[" + std::to_string(index) + "] " + Quoted(name);
}

// The next record when it is one of this object's type, for an outer layer
// to check its fields in; null otherwise (the innermost layer reports that).
const json* PeekOwnRecord(const MojoInputStream& in, ParamObj& obj) {
  // Peeking leaves the record in the stream, so Camera, PreviewObject and Object can each look at
  // the same one before ParamObj::Load takes it.
  const json* record = in.PeekRecord();
  if (record == nullptr || !record->is_object()) return nullptr;
  auto type = record->find("type");
  if (type == record->end() || !type->is_string() ||
      type->get<std::string>() != obj.GetTypeName()) {
    return nullptr;
  }
  return record;
}

// An outer layer's failure: the record is used up, the error names it.
int RejectRecord(MojoInputStream& in, ParamObj& obj, const std::string& what) {
  // The record must be taken here because ParamObj::Load, which normally does so, is not reached
  // after a rejection. Otherwise the next object would be given this record. Taking it also comes
  // before RecordIndex, so that the index is this record's.
  const json* record = in.NextRecord();
  in.SetError(RecordLabel(in.RecordIndex(), record, obj) + ": " + what);
  return 0;
}

// A parameter read from a record, waiting to be committed.
using Commit = std::function<void()>;

// Checks one parameter's keys and driver and appends a single closure that applies both; the
// parameter itself is not touched. The closures hold param by reference and move their data out
// when run, so they are meant to run once, while the object is alive. The caller must have checked
// that "keys" and "driver" exist, because operator[] on a const json requires the key to be
// present.
template <typename T>
bool StageParam(SParam<T>& param, const json& entry, std::vector<Commit>& commits,
                std::string& error) {
  std::vector<ParamKey<T>> keys;
  std::string where;
  if (!JsonToKeys<T>(entry["keys"], keys, where)) {
    // Each level adds its own place in front. A bad value in the second key ends up as: objects[2]
    // "Mover": params[0] "Speed": keys[1]: expected a number.
    error = "keys" + where;
    return false;
  }
  const json& driver = entry["driver"];
  if (driver.is_null()) {
    commits.push_back([&param, keys = std::move(keys)]() mutable {
      // SetKeys sorts and merges, so the record's order is free: [[1,5],[0,2],[1,7]] becomes the
      // keys 0 with 2 and 1 with 7, the later of two equal times winning.
      param.SetKeys(std::move(keys));
      // The parameter owns its driver, so the old one is deleted before the pointer is replaced. A
      // null "driver" in the record thus removes a driver the object had before.
      delete param.DriverLink;
      param.DriverLink = nullptr;
    });
    return true;
  }
  if (!driver.is_object()) {
    error = "driver: expected null or an object";
    return false;
  }
  // Tested before the link form, so an entry holding both "keys" and "object" is read as driven by
  // keys.
  if (driver.contains("keys")) {
    std::vector<ParamKey<T>> driverKeys;
    if (!JsonToKeys<T>(driver["keys"], driverKeys, where)) {
      error = "driver: keys" + where;
      return false;
    }
    commits.push_back(
        [&param, keys = std::move(keys), driverKeys = std::move(driverKeys)]() mutable {
          param.SetKeys(std::move(keys));
          auto* link = new ParamDriver;
          // The source is built here and not while staging: std::function needs a copyable
          // closure, and a captured unique_ptr would make it move-only. The null owner marks a
          // source that stands in no object's parameter list.
          auto source = std::make_unique<SParam<T>>(nullptr, T{});
          source->SetKeys(std::move(driverKeys));
          link->Source = source.get();
          link->OwnedSource = std::move(source);
          delete param.DriverLink;
          param.DriverLink = link;
        });
    return true;
  }
  auto object = driver.find("object");
  auto index = driver.find("param");
  // Only the form can be checked now. Whether the named object exists, has that many parameters
  // and has one of the right type is settled in ResolveReferences, since its record may come later
  // in the stream.
  if (object == driver.end() || !object->is_string() || index == driver.end() ||
      !index->is_number_integer() || index->get<std::int64_t>() < 0 ||
      index->get<std::int64_t>() > std::numeric_limits<int>::max()) {
    error = "driver: expected {\"keys\": [...]} or {\"object\": name, \"param\": index}";
    return false;
  }
  commits.push_back([&param, keys = std::move(keys), name = object->get<std::string>(),
                     sourceIndex = index->get<int>()]() mutable {
    param.SetKeys(std::move(keys));
    auto* link = new ParamDriver;
    // Source stays null until ResolveReferences finds the object, and SParam::ValueAt falls back
    // to the parameter's own keys while it is null.
    link->SourceName = std::move(name);
    link->SourceIndex = sourceIndex;
    delete param.DriverLink;
    param.DriverLink = link;
  });
  return true;
}

}  // namespace

// ---- ParamObj --------------------------------------------------------------

int ParamObj::Save(MojoOutputStream& out) {
  // Creates the record that the derived Save methods extend. They call their base first and then
  // add fields to the same object through LastRecord.
  json* record = out.NewRecord();
  if (record == nullptr) return 0;
  json& r = *record;
  r["type"] = GetTypeName();
  r["name"] = ObjectName;
  r["parameterSet"] = kSavedParameterSet;

  json params = json::array();
  for (int i = 0; i < Params.Count; ++i) {
    Param* p = Params.Items[i];
    json entry = {{"label", p->Label}, {"type", TypeName(p->Type())}};
    json keys = json::array();
    // If VisitParam finds no matching SParam, keys stays an empty array. The entry is still
    // written, so the entries after it keep their index, which is what Load matches by.
    VisitParam(p, [&](auto& s) { keys = KeysToJson(s); });
    entry["keys"] = std::move(keys);
    entry["driver"] = DriverToJson(p->DriverLink);
    params.push_back(std::move(entry));
  }
  r["params"] = std::move(params);

  json refs = json::array();
  for (int i = 0; i < ObjectRefs.Count; ++i) {
    json target = nullptr;
    // A resolved target wins over a pending name, and its present name is written, so renaming the
    // target before saving does not break the reference.
    if (ObjectRefs.Refs != nullptr && ObjectRefs.Refs[i] != nullptr) {
      target = ObjectRefs.Refs[i]->GetName();
    } else if (static_cast<std::size_t>(i) < PendingRefNames.size() &&
               !PendingRefNames[static_cast<std::size_t>(i)].empty()) {
      // Loaded but not yet resolved: the name is all there is to keep.
      target = PendingRefNames[static_cast<std::size_t>(i)];
    }
    refs.push_back({{"name", ObjectRefs.Names != nullptr ? ObjectRefs.Names[i] : std::string()},
                    {"target", std::move(target)}});
  }
  r["refs"] = std::move(refs);

  json curves = json::array();
  for (int i = 0; i < CurveHolders.Count; ++i) {
    if (CurveHolders.Items[i] != nullptr) curves.push_back(CurveToJson(*CurveHolders.Items[i]));
  }
  r["curves"] = std::move(curves);
  return 1;
}

// Takes one record off the stream, checks all of it while collecting the changes as closures, then
// applies them. Each return through fail comes before the first change to the object, so new
// checks belong above the commit block. A failed record is still used up, and the next object
// reads the one after it.
int ParamObj::Load(MojoInputStream& in) {
  const json* record = in.NextRecord();
  if (record == nullptr) {
    // Nothing was taken from the stream, so the message uses NextIndex, the place where a record
    // was expected, and not RecordIndex.
    in.SetError("objects[" + std::to_string(in.NextIndex()) + "]: no record left for " +
                Quoted(ObjectName));
    return 0;
  }
  const std::string label = RecordLabel(in.RecordIndex(), record, *this);
  auto fail = [&](const std::string& what) {
    in.SetError(label + ": " + what);
    return 0;
  };
  if (!record->is_object()) return fail("expected an object");
  const json& r = *record;

  auto type = r.find("type");
  if (type == r.end() || !type->is_string()) return fail("type: expected a string");
  if (type->get<std::string>() != GetTypeName()) {
    return fail("type: expected " + Quoted(GetTypeName()) + ", found " +
                Quoted(type->get<std::string>()));
  }
  auto name = r.find("name");
  if (name == r.end() || !name->is_string()) return fail("name: expected a string");
  auto set = r.find("parameterSet");
  // The bounds are tested on the 64-bit value because get<int> below would narrow without
  // complaint.
  if (set == r.end() || !set->is_number_integer() ||
      set->get<std::int64_t>() < std::numeric_limits<int>::min() ||
      set->get<std::int64_t>() > std::numeric_limits<int>::max()) {
    return fail("parameterSet: expected an integer");
  }
  const int parameterSet = set->get<int>();
  auto params = r.find("params");
  if (params == r.end() || !params->is_array()) return fail("params: expected an array");
  auto refs = r.find("refs");
  if (refs == r.end() || !refs->is_array()) return fail("refs: expected an array");
  auto curves = r.find("curves");
  if (curves == r.end() || !curves->is_array()) return fail("curves: expected an array");

  // Parameters by index: as many as the set has (all, for a set the object
  // does not know), never more than the object really has or the record holds.
  std::vector<Commit> commits;
  // With 10 parameters, a set of 8 and 6 entries in the record, count goes from 8 to 6, and
  // parameters 6 to 9 keep the keys and drivers they have.
  int count = ParameterSetSize(parameterSet);
  if (count < 0 || count > Params.Count) count = Params.Count;
  if (static_cast<std::size_t>(count) > params->size()) count = static_cast<int>(params->size());
  for (int i = 0; i < count; ++i) {
    Param* p = Params.Items[i];
    const std::string where = "params[" + std::to_string(i) + "] " + Quoted(p->Label) + ": ";
    const json& entry = (*params)[static_cast<std::size_t>(i)];
    if (!entry.is_object()) return fail(where + "expected an object");
    auto entryLabel = entry.find("label");
    // The label has to be a string but is not compared with the parameter's own. Matching is by
    // position, so a changed label still loads, while a changed type is refused below.
    if (entryLabel == entry.end() || !entryLabel->is_string()) {
      return fail(where + "label: expected a string");
    }
    auto entryType = entry.find("type");
    if (entryType == entry.end() || !entryType->is_string()) {
      return fail(where + "type: expected a string");
    }
    if (entryType->get<std::string>() != TypeName(p->Type())) {
      return fail(where + "type: expected " + Quoted(TypeName(p->Type())) + ", found " +
                  Quoted(entryType->get<std::string>()));
    }
    if (!entry.contains("keys")) return fail(where + "keys: missing");
    if (!entry.contains("driver")) return fail(where + "driver: missing");
    std::string error;
    // Two separate outcomes: known says that the parameter has a class that can be loaded, staged
    // that the record's values for it were valid.
    bool staged = false;
    const bool known =
        VisitParam(p, [&](auto& s) { staged = StageParam(s, entry, commits, error); });
    if (!known) return fail(where + "the object's parameter cannot be loaded");
    if (!staged) return fail(where + error);
  }

  // References by index, as names for PostLoad.
  std::vector<std::string> refNames = PendingRefNames;
  refNames.resize(static_cast<std::size_t>(ObjectRefs.Count));
  const std::size_t refCount = std::min(refs->size(), refNames.size());
  for (std::size_t i = 0; i < refCount; ++i) {
    const std::string where = "refs[" + std::to_string(i) + "]: ";
    const json& entry = (*refs)[i];
    if (!entry.is_object()) return fail(where + "expected an object");
    auto refName = entry.find("name");
    if (refName == entry.end() || !refName->is_string()) {
      return fail(where + "name: expected a string");
    }
    auto target = entry.find("target");
    if (target == entry.end() || !(target->is_string() || target->is_null())) {
      return fail(where + "target: expected a name or null");
    }
    // A null target becomes an empty name, which ResolveReferences skips, so that reference ends
    // up null and does not count as unresolved.
    refNames[i] = target->is_string() ? target->get<std::string>() : std::string();
  }

  // Curves by index.
  const std::size_t curveCount =
      std::min(curves->size(), static_cast<std::size_t>(CurveHolders.Count));
  for (std::size_t i = 0; i < curveCount; ++i) {
    CurveHolder* holder = CurveHolders.Items[i];
    if (holder == nullptr) continue;
    const std::string where = "curves[" + std::to_string(i) + "] " + Quoted(holder->Name()) + ": ";
    const json& entry = (*curves)[i];
    if (!entry.is_object()) return fail(where + "expected an object");
    auto curveName = entry.find("name");
    if (curveName == entry.end() || !curveName->is_string()) {
      return fail(where + "name: expected a string");
    }
    auto curveType = entry.find("type");
    if (curveType == entry.end() || !curveType->is_number_integer() ||
        curveType->get<std::int64_t>() != holder->Type()) {
      return fail(where + "type: expected " + std::to_string(holder->Type()));
    }
    double input[2];
    double output[2];
    auto inputRange = entry.find("input");
    if (inputRange == entry.end() || !JsonToNumbers(*inputRange, input, 2)) {
      return fail(where + "input: expected 2 numbers");
    }
    auto outputRange = entry.find("output");
    if (outputRange == entry.end() || !JsonToNumbers(*outputRange, output, 2)) {
      return fail(where + "output: expected 2 numbers");
    }
    auto points = entry.find("points");
    if (points == entry.end() || !points->is_array() || points->empty()) {
      return fail(where + "points: expected an array of at least one point");
    }
    const std::size_t pointCount = points->size();
    // Shared ownership because the closure outlives this loop pass and std::function must be able
    // to copy it, which a unique_ptr capture would prevent.
    std::shared_ptr<double[][6]> values = std::make_shared<double[][6]>(pointCount);
    for (std::size_t k = 0; k < pointCount; ++k) {
      if (!JsonToNumbers((*points)[k], values[k], 6)) {
        return fail(where + "points[" + std::to_string(k) + "]: expected 6 numbers");
      }
    }
    commits.push_back([holder, input0 = input[0], input1 = input[1], output0 = output[0],
                       output1 = output[1], values = std::move(values), pointCount] {
      holder->SetInputRange(input0, input1);
      holder->SetOutputRange(output0, output1);
      if (Curve* curve = holder->GetCurve(holder->Type())) {
        curve->SetPoints(values.get(), static_cast<int>(pointCount));
      }
    });
  }

  // Everything was valid: commit.
  ObjectName = name->get<std::string>();
  for (Commit& c : commits) c();
  for (std::size_t i = 0; i < refCount; ++i) {
    // The old target has to go, or a name that cannot be resolved would leave the reference
    // pointing at the object from before the load. References past refCount keep both target and
    // pending name.
    if (ObjectRefs.Refs != nullptr) ObjectRefs.Refs[i] = nullptr;
  }
  PendingRefNames = std::move(refNames);
  // Comes after the keys, curves and pending names are in place. The derived Load methods commit
  // after this function returns, so matrices, box and pose still have their earlier values during
  // this call, and references are not resolved yet.
  ParameterSetLoaded(parameterSet, kRecordRevision);
  return 1;
}

// Has to wait until the objects that records refer to are in the list, since a name may belong to
// an object loaded later than this one.
int ParamObj::PostLoad(TList<Plugged*>* loaded) { return ResolveReferences(loaded); }

int ParamObj::ResolveReferences(TList<Plugged*>* loaded) {
  // Without a list there is nothing to search, so this counts as success and the names stay
  // pending for a later call.
  if (loaded == nullptr) return 1;
  return ResolveReferences([loaded](const std::string& wanted) -> Plugged* {
    for (Plugged* candidate : *loaded) {
      // The first match in list order wins when several objects share a name.
      if (candidate != nullptr && candidate->GetName() == wanted) return candidate;
    }
    return nullptr;
  });
}

// Resolves what it can and returns 0 if anything was left over. Resolved names are cleared and
// missing ones kept, so it can be called again with another find, and a save in between still
// writes the missing names.
int ParamObj::ResolveReferences(const std::function<Plugged*(const std::string&)>& find) {
  int result = 1;
  for (std::size_t i = 0; i < PendingRefNames.size(); ++i) {
    if (PendingRefNames[i].empty()) continue;
    Plugged* target = find(PendingRefNames[i]);
    if (target == nullptr) {
      result = 0;
      continue;
    }
    SetSubPlug(static_cast<int>(i), target);
    PendingRefNames[i].clear();
  }
  // Links of drivers: the named object's parameter of the same type.
  for (int i = 0; i < Params.Count; ++i) {
    ParamDriver* d = Params.Items[i]->DriverLink;
    if (d == nullptr || d->SourceName.empty()) continue;
    // A find that returns null, or an object that is no ParamObj, both give null here and leave
    // the link unresolved. The type must match as well, because SParam::ValueAt ignores a source
    // of another type.
    auto* object = dynamic_cast<ParamObj*>(find(d->SourceName));
    if (object == nullptr || d->SourceIndex < 0 || d->SourceIndex >= object->Params.Count ||
        object->Params.Items[d->SourceIndex]->Type() != Params.Items[i]->Type()) {
      result = 0;
      continue;
    }
    d->SourceObject = object;
    d->Source = object->Params.Items[d->SourceIndex];
    // An empty name marks the link as resolved, so the next call skips it. DriverToJson then
    // writes the source owner's current name.
    d->SourceName.clear();
  }
  return result;
}

// ---- Object, PreviewObject, Camera -----------------------------------------

int Object::Save(MojoOutputStream& out) {
  // The base has to go first: it creates the record, and LastRecord below relies on that record
  // being the newest one.
  if (ParamObj::Save(out) == 0) return 0;
  json& r = *out.LastRecord();
  r["matrix"] = MatrixToJson(ObjectMatrix);
  r["inverse"] = MatrixToJson(InverseMatrix);
  return 1;
}

int Object::Load(MojoInputStream& in) {
  Matrix matrix;
  std::optional<Matrix> inverse;
  const json* record = PeekOwnRecord(in, *this);
  if (record != nullptr) {
    auto m = record->find("matrix");
    if (m == record->end() || !JsonToMatrix(*m, matrix)) {
      return RejectRecord(in, *this, "matrix: expected 16 numbers");
    }
    // Optional: without it the inverse is computed.
    auto inv = record->find("inverse");
    // Leaving "inverse" out is allowed, but an entry that is present and not 16 numbers, null
    // included, rejects the record.
    if (inv != record->end()) {
      if (!JsonToMatrix(*inv, inverse.emplace())) {
        return RejectRecord(in, *this, "inverse: expected 16 numbers");
      }
    }
  }
  // When PeekOwnRecord gave null, matrix has not been filled. ParamObj::Load then fails on the
  // same conditions (no record, not an object, missing or different type), so the unfilled value
  // is not stored.
  if (ParamObj::Load(in) == 0) return 0;
  ObjectMatrix = matrix;
  // A saved inverse is taken as it stands, so saving and loading returns the same numbers instead
  // of a recomputed inverse with its own rounding.
  InverseMatrix = inverse ? *inverse : matrix.Invert();
  return 1;
}

int PreviewObject::Save(MojoOutputStream& out) {
  if (Object::Save(out) == 0) return 0;
  json& r = *out.LastRecord();
  r["box"] = {{"min", Vec3ToJson(BBoxMin)}, {"max", Vec3ToJson(BBoxMax)}};
  r["colour"] = json::array({PreviewColour.Red, PreviewColour.Green, PreviewColour.Blue});
  return 1;
}

int PreviewObject::Load(MojoInputStream& in) {
  Vec3d low;
  Vec3d high;
  std::optional<ColourRGB> colour;
  const json* record = PeekOwnRecord(in, *this);
  if (record != nullptr) {
    auto box = record->find("box");
    // The contains tests must come before the [] reads: on a const json, operator[] needs the key
    // to exist. The order of the || operands ensures that.
    if (box == record->end() || !box->is_object() || !box->contains("min") ||
        !box->contains("max") || !JsonToVec3((*box)["min"], low) ||
        !JsonToVec3((*box)["max"], high)) {
      return RejectRecord(in, *this, "box: expected {\"min\": 3 numbers, \"max\": 3 numbers}");
    }
    auto c = record->find("colour");
    if (c != record->end()) {
      double rgb[3];
      if (!JsonToNumbers(*c, rgb, 3)) return RejectRecord(in, *this, "colour: expected 3 numbers");
      colour = ColourRGB{static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                         static_cast<float>(rgb[2])};
    }
  }
  // Passes the still unread record down to Object::Load and from there to ParamObj::Load. The
  // members below are set only when both layers accepted it.
  if (Object::Load(in) == 0) return 0;
  BBoxMin = low;
  BBoxMax = high;
  // A record without "colour" leaves the present colour alone, unlike the box, which is required.
  if (colour) PreviewColour = *colour;
  return 1;
}

int Camera::Save(MojoOutputStream& out) {
  if (PreviewObject::Save(out) == 0) return 0;
  json& r = *out.LastRecord();
  r["camera"] = {{"position", Vec3ToJson(Position)},
                 {"view", Vec3ToJson(ViewDirection)},
                 {"up", Vec3ToJson(Up)},
                 {"fov", NumberToJson(FieldOfViewDegrees)}};
  return 1;
}

int Camera::Load(MojoInputStream& in) {
  Vec3d position;
  Vec3d view;
  Vec3d up;
  double fov = 0.0;
  const json* record = PeekOwnRecord(in, *this);
  if (record != nullptr) {
    // The pose is checked before any base layer runs, because once PreviewObject::Load returns 1
    // the bases have committed and a rejection here would leave the object half loaded.
    auto c = record->find("camera");
    if (c == record->end() || !c->is_object() || !c->contains("position") || !c->contains("view") ||
        !c->contains("up") || !c->contains("fov") || !JsonToVec3((*c)["position"], position) ||
        !JsonToVec3((*c)["view"], view) || !JsonToVec3((*c)["up"], up) ||
        !JsonToNumber((*c)["fov"], fov)) {
      return RejectRecord(in, *this,
                          "camera: expected {\"position\", \"view\", \"up\": 3 numbers each, "
                          "\"fov\": a number}");
    }
    // A hand-written aim need not be orthonormal: it is made so as AimCamera
    // would. One that is saved already is, and is kept bit for bit.
    if (!IsOrthonormalAim(view, up) && !MakeOrthonormalAim(view, up)) {
      return RejectRecord(in, *this, "camera: view and up must be non-zero and not parallel");
    }
  }
  if (PreviewObject::Load(in) == 0) return 0;
  // The pose decides; the matrices follow it.
  Position = position;
  ViewDirection = view;
  Up = up;
  FieldOfViewDegrees = fov;
  // Runs last, after Object::Load has stored the record's matrices and all four pose fields are
  // set, so the pose has the final say where the two disagree.
  SyncMatrices();
  return 1;
}

// ---- Clone -------------------------------------------------------------------

// A new object of the same type from its kept factory, given this object's
// record (parameters with their keys and drivers, curves, matrices, box,
// pose); references and driver links point at the same objects as here. The
// flags and depth are not looked at. Null when no factory of the type is
// kept or it answered null.
Plugged* Plugged::Clone(int, int) {
  // The copy goes through Save and Load, so a field that a class writes and reads there is cloned
  // without further code here. What follows Load handles the state that a record does not carry or
  // carries only as names.
  Plugin* factory = FindKeptFactory(GetTypeName());
  Plugged* copy = factory != nullptr ? factory->CreateObject() : nullptr;
  if (copy == nullptr) return nullptr;
  MojoOutputStream out;
  Save(out);
  if (out.Records().size() != 1) return copy;  // nothing of its own to copy
  MojoInputStream in(out.Records());
  copy->Load(in);
  auto* from = dynamic_cast<ParamObj*>(this);
  auto* to = dynamic_cast<ParamObj*>(copy);
  if (from == nullptr || to == nullptr) return copy;
  // ParamObj::Save writes none of these five fields, so they are copied by hand. Another field
  // left out of the record would need a line here to reach the clone.
  to->TextA = from->TextA;
  to->TextB = from->TextB;
  to->HostState = from->HostState;
  to->HostFlag = from->HostFlag;
  to->HostState2 = from->HostState2;
  const int refs = std::min(from->ObjectRefs.Count, to->ObjectRefs.Count);
  for (int i = 0; i < refs && from->ObjectRefs.Refs != nullptr; ++i) {
    // Sets the target by pointer instead of looking up the name Load has just queued, since
    // several objects may share a name.
    to->SetSubPlug(i, from->ObjectRefs.Refs[i]);
  }
  // Replaces the names Load queued from the record with the original's own pending ones. The loop
  // below then clears those whose target is set, so a later ResolveReferences does not look them
  // up again.
  to->PendingRefNames = from->PendingRefNames;
  to->PendingRefNames.resize(static_cast<std::size_t>(to->ObjectRefs.Count));
  for (int i = 0; i < refs && from->ObjectRefs.Refs != nullptr; ++i) {
    if (from->ObjectRefs.Refs[i] != nullptr)
      to->PendingRefNames[static_cast<std::size_t>(i)].clear();
  }
  const int params = std::min(from->Params.Count, to->Params.Count);
  for (int i = 0; i < params; ++i) {
    const ParamDriver* original = from->Params.Items[i]->DriverLink;
    ParamDriver* link = to->Params.Items[i]->DriverLink;
    // A driver with its own source is skipped because Load has already built the clone a separate
    // source with the same keys. Copying the pointer would tie the clone to a parameter that the
    // original's driver owns and deletes.
    if (original == nullptr || link == nullptr || original->OwnedSource != nullptr) continue;
    link->Source = original->Source;
    link->SourceObject = original->SourceObject;
    link->SourceIndex = original->SourceIndex;
    // Overwrites the name Load stored. For a resolved link the original's name is empty, which
    // marks the clone's link as resolved too; an unresolved one stays pending in both.
    link->SourceName = original->SourceName;
  }
  return copy;
}
