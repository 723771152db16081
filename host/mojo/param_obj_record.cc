// SPDX-License-Identifier: Apache-2.0
// ParamObj's record: what Save writes and Load reads back, and PostLoad.
//
// Every object's record is one JSON object (the format is
// docs/scene-format.md). ParamObj starts it with the type, name and
// parameter set and its lists of parameters, references and curves; the
// layers above add theirs (object.cc, preview_object.cc, camera.cc), each
// declared once for both directions (record_fields.h). Loading is all or
// nothing: every layer reads its fields into temporaries first, ParamObj
// takes the record, and only when every field was valid does each layer
// commit, so a bad record leaves the object exactly as it was.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/record_fields.h"
#include "host/mojo/streams.h"

using mojo::record::json;
using mojo::record::Quoted;
using mojo::record::RecordReader;
using mojo::record::RecordWriter;

namespace {

// The host value handed to ParameterSetLoaded: the revision of the record
// layout being read.
constexpr HostValue kRecordRevision = 1;
// The parameter set every record is written as.
constexpr int kSavedParameterSet = 2;

const char* TypeName(ParamType type) {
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

// Calls f(SParam<T>&) with the parameter's concrete type; false for a
// parameter that is no SParam of its declared type.
template <typename F>
bool VisitParam(Param* p, F&& f) {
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
  const ParamObj* owner = p->Owner();
  if (owner == nullptr) return -1;
  for (int i = 0; i < owner->Params.Count; ++i) {
    if (owner->Params.Items[i] == p) return i;
  }
  return -1;
}

// ---- a parameter's entry ----------------------------------------------------

template <typename T>
using Keys = std::vector<ParamKey<T>>;

// What drives it, as the record holds that: nothing (null), keys of its own
// ({"keys": [...]}) or another object's parameter by name and index
// ({"object": name, "param": index}; resolved by PostLoad).
template <typename T>
struct Driver {
  enum class Kind { kNone, kOwnKeys, kLink };
  Kind kind = Kind::kNone;
  Keys<T> keys;
  std::string object;
  int param = -1;
};

template <typename T>
struct ParamEntry {
  std::string label;
  Keys<T> keys;
  Driver<T> driver;
};

template <typename IO, typename T>
void MapParamEntry(IO& io, ParamEntry<T>& e, ParamType type) {
  io.Field("label", e.label);
  io.Constant("type", std::string(TypeName(type)));
  io.Field("keys", e.keys);
  io.Field("driver", e.driver);
}

// One reference: its name in the object and the name of what it refers to
// (null for nothing).
struct RefEntry {
  std::string name;
  std::optional<std::string> target;
};

template <typename IO>
void MapFields(IO& io, RefEntry& e) {
  io.Field("name", e.name);
  io.Field("target", e.target);
}

// The points of a curve, six values each.
using CurvePoints = std::vector<std::array<double, 6>>;

// One curve holder: its name and curve type, its ranges and its points.
struct CurveEntry {
  std::string name;
  int type = 0;
  std::array<double, 2> input{};
  std::array<double, 2> output{};
  CurvePoints points;
};

template <typename IO>
void MapFields(IO& io, CurveEntry& e) {
  io.Field("name", e.name);
  io.Constant("type", e.type);
  io.Field("input", e.input);
  io.Field("output", e.output);
  io.Field("points", e.points);
}

}  // namespace

// ---- codecs of the entries' own types ---------------------------------------

namespace mojo::record {

template <typename T>
struct FieldCodec<Driver<T>> {
  using Kind = typename Driver<T>::Kind;
  static json Write(const Driver<T>& d) {
    switch (d.kind) {
      case Kind::kNone:
        return nullptr;
      case Kind::kOwnKeys:
        return {{"keys", FieldCodec<Keys<T>>::Write(d.keys)}};
      case Kind::kLink:
        return {{"object", d.object}, {"param", d.param}};
    }
    return nullptr;
  }
  static std::string Read(const json* j, Driver<T>& out) {
    if (j == nullptr) return ": missing";
    if (j->is_null()) {
      out.kind = Kind::kNone;
      return {};
    }
    if (!j->is_object()) return ": expected null or an object";
    if (j->contains("keys")) {
      out.kind = Kind::kOwnKeys;
      const std::string wrong = FieldCodec<Keys<T>>::Read(&(*j)["keys"], out.keys);
      return wrong.empty() ? wrong : ": keys" + wrong;
    }
    auto object = j->find("object");
    auto index = j->find("param");
    if (object == j->end() || !object->is_string() || index == j->end() ||
        !index->is_number_integer() || index->template get<std::int64_t>() < 0 ||
        index->template get<std::int64_t>() > std::numeric_limits<int>::max()) {
      return ": expected {\"keys\": [...]} or {\"object\": name, \"param\": index}";
    }
    out.kind = Kind::kLink;
    out.object = object->template get<std::string>();
    out.param = index->template get<int>();
    return {};
  }
};

template <>
struct FieldCodec<CurvePoints> {
  static json Write(const CurvePoints& points) {
    json out = json::array();
    for (const auto& p : points) {
      json values = json::array();
      for (double v : p) values.push_back(NumberToJson(v));
      out.push_back(std::move(values));
    }
    return out;
  }
  static std::string Read(const json* j, CurvePoints& out) {
    if (j == nullptr || !j->is_array() || j->empty()) {
      return ": expected an array of at least one point";
    }
    out.resize(j->size());
    for (std::size_t k = 0; k < j->size(); ++k) {
      if (!JsonToNumbers((*j)[k], out[k].data(), 6)) {
        return "[" + std::to_string(k) + "]: expected 6 numbers";
      }
    }
    return {};
  }
};

}  // namespace mojo::record

namespace {

// ---- from the object into entries -------------------------------------------

template <typename T>
Driver<T> DriverOf(const ParamDriver* d) {
  Driver<T> out;
  if (d == nullptr) return out;
  if (d->OwnedSource != nullptr && d->Source == d->OwnedSource.get()) {
    // Made by Load, or by whoever drives the parameter, with its own type.
    out.kind = Driver<T>::Kind::kOwnKeys;
    if (auto* own = dynamic_cast<const SParam<T>*>(d->OwnedSource.get())) out.keys = own->Keys();
    return out;
  }
  // A link: to the named object's parameter by index. Prefer what the link
  // resolved to; an unresolved link keeps the name it was loaded with.
  ParamObj* object = d->SourceObject;
  int index = d->SourceIndex;
  if (d->Source != nullptr && d->Source->Owner() != nullptr) {
    object = d->Source->Owner();
    index = IndexInOwner(d->Source);
  }
  if (index < 0) return out;
  if (object != nullptr) {
    out.object = object->GetName();
  } else if (!d->SourceName.empty()) {
    out.object = d->SourceName;
  } else {
    return out;
  }
  out.kind = Driver<T>::Kind::kLink;
  out.param = index;
  return out;
}

CurveEntry CurveEntryOf(CurveHolder& holder) {
  CurveEntry e{holder.Name(),
               holder.Type(),
               {holder.InputLow, holder.InputHigh},
               {holder.OutputLow, holder.OutputHigh},
               {}};
  if (Curve* curve = holder.GetCurve(holder.Type())) {
    for (const CurvePoint* p = curve->FirstPoint(); p != nullptr; p = p->Next) {
      std::array<double, 6>& values = e.points.emplace_back();
      std::copy(std::begin(p->Values), std::end(p->Values), values.begin());
    }
  }
  return e;
}

// ---- from entries into the object -------------------------------------------

// What Load read, waiting to be committed.
using Commit = std::function<void()>;

template <typename T>
Commit CommitParam(SParam<T>& param, ParamEntry<T> e) {
  return [&param, e = std::move(e)]() mutable {
    param.SetKeys(std::move(e.keys));
    ParamDriver* link = nullptr;
    switch (e.driver.kind) {
      case Driver<T>::Kind::kNone:
        break;
      case Driver<T>::Kind::kOwnKeys: {
        link = new ParamDriver;
        auto source = std::make_unique<SParam<T>>(nullptr, T{});
        source->SetKeys(std::move(e.driver.keys));
        link->Source = source.get();
        link->OwnedSource = std::move(source);
        break;
      }
      case Driver<T>::Kind::kLink:
        link = new ParamDriver;
        link->SourceName = std::move(e.driver.object);
        link->SourceIndex = e.driver.param;
        break;
    }
    delete param.DriverLink;
    param.DriverLink = link;
  };
}

// The points are laid out as SetPoints takes them here, before anything is
// committed.
Commit CommitCurve(CurveHolder& holder, const CurveEntry& e) {
  const std::size_t count = e.points.size();
  std::shared_ptr<double[][6]> values = std::make_shared<double[][6]>(count);
  double(*rows)[6] = values.get();
  for (std::size_t k = 0; k < count; ++k) {
    std::copy(e.points[k].begin(), e.points[k].end(), rows[k]);
  }
  return [&holder, input = e.input, output = e.output, values = std::move(values), count] {
    holder.SetInputRange(input[0], input[1]);
    holder.SetOutputRange(output[0], output[1]);
    if (Curve* curve = holder.GetCurve(holder.Type())) {
      curve->SetPoints(values.get(), static_cast<int>(count));
    }
  };
}

}  // namespace

// ---- ParamObj --------------------------------------------------------------

int ParamObj::Save(MojoOutputStream& out) {
  json* record = out.NewRecord();
  if (record == nullptr) return 0;
  RecordWriter writer(*record);
  writer.Constant("type", GetTypeName());
  writer.Field("name", ObjectName);
  writer.Field("parameterSet", kSavedParameterSet);

  json params = json::array();
  for (int i = 0; i < Params.Count; ++i) {
    Param* p = Params.Items[i];
    json& entry = params.emplace_back(json::object());
    RecordWriter entryWriter(entry);
    const bool known = VisitParam(p, [&](auto& s) {
      using T = std::decay_t<decltype(s.Keys()[0].Value)>;
      ParamEntry<T> e{p->Label, s.Keys(), DriverOf<T>(p->DriverLink)};
      MapParamEntry(entryWriter, e, p->Type());
    });
    if (!known) {
      // No SParam of its declared type: its label and type, nothing to read back.
      entry = {{"label", p->Label},
               {"type", TypeName(p->Type())},
               {"keys", json::array()},
               {"driver", nullptr}};
    }
  }
  (*record)["params"] = std::move(params);

  json refs = json::array();
  for (int i = 0; i < ObjectRefs.Count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    RefEntry e{ObjectRefs.Names != nullptr ? ObjectRefs.Names[i] : std::string(), std::nullopt};
    if (ObjectRefs.Refs != nullptr && ObjectRefs.Refs[i] != nullptr) {
      e.target = ObjectRefs.Refs[i]->GetName();
    } else if (at < PendingRefNames.size() && !PendingRefNames[at].empty()) {
      // Loaded but not yet resolved: the name is all there is to keep.
      e.target = PendingRefNames[at];
    }
    RecordWriter entryWriter(refs.emplace_back(json::object()));
    MapFields(entryWriter, e);
  }
  (*record)["refs"] = std::move(refs);

  json curves = json::array();
  for (int i = 0; i < CurveHolders.Count; ++i) {
    if (CurveHolders.Items[i] == nullptr) continue;
    CurveEntry e = CurveEntryOf(*CurveHolders.Items[i]);
    RecordWriter entryWriter(curves.emplace_back(json::object()));
    MapFields(entryWriter, e);
  }
  (*record)["curves"] = std::move(curves);
  return 1;
}

int ParamObj::Load(MojoInputStream& in) {
  const json* record = in.NextRecord();
  if (record == nullptr) {
    in.SetError("objects[" + std::to_string(in.NextIndex()) + "]: no record left for " +
                Quoted(ObjectName));
    return 0;
  }
  const std::string label = mojo::record::RecordLabel(in.RecordIndex(), record, *this);
  auto fail = [&](const std::string& what) {
    in.SetError(label + ": " + what);
    return 0;
  };
  RecordReader reader(*record);
  std::string name;
  int parameterSet = 0;
  reader.Constant("type", GetTypeName());
  reader.Field("name", name);
  reader.Field("parameterSet", parameterSet);
  if (reader.Failed()) return fail(reader.Error());
  const json& r = *record;
  auto params = r.find("params");
  if (params == r.end() || !params->is_array()) return fail("params: expected an array");
  auto refs = r.find("refs");
  if (refs == r.end() || !refs->is_array()) return fail("refs: expected an array");
  auto curves = r.find("curves");
  if (curves == r.end() || !curves->is_array()) return fail("curves: expected an array");

  // Parameters by index: as many as the set has (all, for a set the object
  // does not know), never more than the object really has or the record holds.
  std::vector<Commit> commits;
  int count = ParameterSetSize(parameterSet);
  if (count < 0 || count > Params.Count) count = Params.Count;
  if (static_cast<std::size_t>(count) > params->size()) count = static_cast<int>(params->size());
  for (int i = 0; i < count; ++i) {
    Param* p = Params.Items[i];
    const std::string where = "params[" + std::to_string(i) + "] " + Quoted(p->Label) + ": ";
    RecordReader entryReader((*params)[static_cast<std::size_t>(i)]);
    const bool known = VisitParam(p, [&](auto& s) {
      using T = std::decay_t<decltype(s.Keys()[0].Value)>;
      ParamEntry<T> e;
      MapParamEntry(entryReader, e, p->Type());
      if (!entryReader.Failed()) commits.push_back(CommitParam(s, std::move(e)));
    });
    if (entryReader.Failed()) return fail(where + entryReader.Error());
    if (!known) return fail(where + "the object's parameter cannot be loaded");
  }

  // References by index, as names for PostLoad.
  std::vector<std::string> refNames = PendingRefNames;
  refNames.resize(static_cast<std::size_t>(ObjectRefs.Count));
  const std::size_t refCount = std::min(refs->size(), refNames.size());
  for (std::size_t i = 0; i < refCount; ++i) {
    RecordReader entryReader((*refs)[i]);
    RefEntry e;
    MapFields(entryReader, e);
    if (entryReader.Failed())
      return fail("refs[" + std::to_string(i) + "]: " + entryReader.Error());
    refNames[i] = e.target.value_or(std::string());
  }

  // Curves by index, each of its holder's type.
  const std::size_t curveCount =
      std::min(curves->size(), static_cast<std::size_t>(CurveHolders.Count));
  for (std::size_t i = 0; i < curveCount; ++i) {
    CurveHolder* holder = CurveHolders.Items[i];
    if (holder == nullptr) continue;
    RecordReader entryReader((*curves)[i]);
    CurveEntry e;
    e.type = holder->Type();
    MapFields(entryReader, e);
    if (entryReader.Failed()) {
      return fail("curves[" + std::to_string(i) + "] " + Quoted(holder->Name()) + ": " +
                  entryReader.Error());
    }
    commits.push_back(CommitCurve(*holder, e));
  }

  // Everything was valid: commit.
  ObjectName = std::move(name);
  for (Commit& c : commits) c();
  for (std::size_t i = 0; i < refCount; ++i) {
    if (ObjectRefs.Refs != nullptr) ObjectRefs.Refs[i] = nullptr;
  }
  PendingRefNames = std::move(refNames);
  ParameterSetLoaded(parameterSet, kRecordRevision);
  return 1;
}

int ParamObj::PostLoad(TList<Plugged*>* loaded) { return ResolveReferences(loaded); }

int ParamObj::ResolveReferences(TList<Plugged*>* loaded) {
  if (loaded == nullptr) return 1;
  return ResolveReferences([loaded](const std::string& wanted) -> Plugged* {
    for (Plugged* candidate : *loaded) {
      if (candidate != nullptr && candidate->GetName() == wanted) return candidate;
    }
    return nullptr;
  });
}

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
    auto* object = dynamic_cast<ParamObj*>(find(d->SourceName));
    if (object == nullptr || d->SourceIndex < 0 || d->SourceIndex >= object->Params.Count ||
        object->Params.Items[d->SourceIndex]->Type() != Params.Items[i]->Type()) {
      result = 0;
      continue;
    }
    d->SourceObject = object;
    d->Source = object->Params.Items[d->SourceIndex];
    d->SourceName.clear();
  }
  return result;
}
