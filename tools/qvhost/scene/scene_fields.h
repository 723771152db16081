// SPDX-License-Identifier: Apache-2.0
// The JSON objects of a scene file and their fields, each field named once, for the loader and the
// writer.
//
// As the host's records declare theirs (host/mojo/record_fields.h), each
// object of the file is a struct of slots, one per field, and one function
// template over the direction that names each slot's field and says what
// its value holds:
//
//   template <typename Slot>
//   struct PlanetFields { Slot radius; Slot seaLevel; Slot mountains; };
//   template <typename IO, typename Slot>
//   constexpr void MapFields(IO& io, PlanetFields<Slot>& f) {
//     io.Field("radius", f.radius, Holds::kValue);
//     ...
//   }
//
// The list is in the file's order: the writer writes the fields in it, and
// the message for an unknown field lists them in it. The directions:
//   CheckedFields  (loading) refuses a field the list does not name
//                  (scene_json's CheckFields), then gives each slot a Found:
//                  the field's key and the file's value, null when absent.
//                  The loader reads the values in its own order, with its
//                  own checks. FindFields finds without the check.
//   WriteFields    (saving) puts each slot that holds a value (a Written)
//                  into a new JSON object, in the list's order.
//   FieldNames     each slot its field's key, for messages that name a
//                  field of an object the file does not give.
// These are the scene file's names; the records the objects save
// (docs/scene-format.md, "Saved records") have their own, in host/mojo.
//
// Uses scene_json.h and nlohmann-json.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/qvhost/scene/scene_json.h"

namespace qv::qvhost {

// What a field's value holds, as far as saving a scene and naming places
// need to know.
enum class Holds {
  kValue,            // numbers, or arrays and objects of them: only finite ones can be saved
  kText,             // a string, whatever it says
  kRecords,          // an array of objects, each with its own list of fields
  kNamedValues,      // members the file names (curve holders), each a kValue
  kNamedText,        // members the file names (references), each a name or null
  kNamedParameters,  // members the file names (parameters), each a parameter's value:
                     // kText for a string parameter, else kValue
};

// Whether the members of a field holding `h` are named by the file: their
// places quote the names (`objects[2].params."Points to/Offset"`).
constexpr bool NamesItsMembers(Holds h) {
  return h == Holds::kNamedValues || h == Holds::kNamedText || h == Holds::kNamedParameters;
}

// ---- the file's objects -----------------------------------------------------

// The document.
template <typename Slot>
struct DocumentFields {
  Slot planet;
  Slot frameRate;
  Slot frames;
  Slot objects;
};

template <typename IO, typename Slot>
constexpr void MapFields(IO& io, DocumentFields<Slot>& f) {
  io.Field("planet", f.planet, Holds::kValue);
  io.Field("frameRate", f.frameRate, Holds::kValue);
  io.Field("frames", f.frames, Holds::kValue);
  io.Field("objects", f.objects, Holds::kRecords);
}

// "planet".
template <typename Slot>
struct PlanetFields {
  Slot radius;
  Slot seaLevel;
  Slot mountains;
};

template <typename IO, typename Slot>
constexpr void MapFields(IO& io, PlanetFields<Slot>& f) {
  io.Field("radius", f.radius, Holds::kValue);
  io.Field("seaLevel", f.seaLevel, Holds::kValue);
  io.Field("mountains", f.mountains, Holds::kValue);
}

// One of the planet's "mountains".
template <typename Slot>
struct MountainFields {
  Slot longitude;
  Slot latitude;
  Slot height;
  Slot width;
};

template <typename IO, typename Slot>
constexpr void MapFields(IO& io, MountainFields<Slot>& f) {
  io.Field("longitude", f.longitude, Holds::kValue);
  io.Field("latitude", f.latitude, Holds::kValue);
  io.Field("height", f.height, Holds::kValue);
  io.Field("width", f.width, Holds::kValue);
}

// One of the document's "objects". "matrix", "position" and "at" are the
// pose of an object with a transform (at most one of them), "camera" that
// of a camera.
template <typename Slot>
struct ObjectFields {
  Slot type;
  Slot name;
  Slot parameterSet;
  Slot params;
  Slot refs;
  Slot curves;
  Slot matrix;
  Slot position;
  Slot at;
  Slot camera;
  Slot colour;
};

template <typename IO, typename Slot>
constexpr void MapFields(IO& io, ObjectFields<Slot>& f) {
  io.Field("type", f.type, Holds::kText);
  io.Field("name", f.name, Holds::kText);
  io.Field("parameterSet", f.parameterSet, Holds::kValue);
  io.Field("params", f.params, Holds::kNamedParameters);
  io.Field("refs", f.refs, Holds::kNamedText);
  io.Field("curves", f.curves, Holds::kNamedValues);
  io.Field("matrix", f.matrix, Holds::kValue);
  io.Field("position", f.position, Holds::kValue);
  io.Field("at", f.at, Holds::kValue);
  io.Field("camera", f.camera, Holds::kValue);
  io.Field("colour", f.colour, Holds::kValue);
}

// An object's "at": a place by longitude and latitude (degrees) and height
// above the ground (metres).
template <typename Slot>
struct GeographicFields {
  Slot longitude;
  Slot latitude;
  Slot height;
};

template <typename IO, typename Slot>
constexpr void MapFields(IO& io, GeographicFields<Slot>& f) {
  io.Field("longitude", f.longitude, Holds::kValue);
  io.Field("latitude", f.latitude, Holds::kValue);
  io.Field("height", f.height, Holds::kValue);
}

// A camera's "camera": its pose; "target", a point to look at, stands for
// "view" (the file gives one of the two; the writer writes "view").
template <typename Slot>
struct CameraFields {
  Slot position;
  Slot view;
  Slot target;
  Slot up;
  Slot fov;
};

template <typename IO, typename Slot>
constexpr void MapFields(IO& io, CameraFields<Slot>& f) {
  io.Field("position", f.position, Holds::kValue);
  io.Field("view", f.view, Holds::kValue);
  io.Field("target", f.target, Holds::kValue);
  io.Field("up", f.up, Holds::kValue);
  io.Field("fov", f.fov, Holds::kValue);
}

// A parameter's value given by keys: "keys" that drive it, "stored" as its
// own.
template <typename Slot>
struct KeyedValueFields {
  Slot keys;
  Slot stored;
};

template <typename IO, typename Slot>
constexpr void MapFields(IO& io, KeyedValueFields<Slot>& f) {
  io.Field("keys", f.keys, Holds::kValue);
  io.Field("stored", f.stored, Holds::kValue);
}

// ---- the directions -----------------------------------------------------------

// A field as the loader finds it.
struct Found {
  const char* key = nullptr;
  const nlohmann::json* value = nullptr;  // null when the file does not give the field
};

// What the writer writes into a field; nothing when it has no value.
using Written = std::optional<nlohmann::ordered_json>;

namespace scene_fields_detail {

// More than any list above holds.
inline constexpr std::size_t kMaxFields = 16;

class Finder {
 public:
  explicit Finder(const nlohmann::json& j) : j_(j) {}
  void Field(const char* key, Found& slot, Holds /*holds*/) {
    assert(count_ < kMaxFields && "a list of fields longer than kMaxFields");
    names_[count_++] = key;
    slot.key = key;
    // A value that is no object has no fields: every one is absent.
    slot.value = scene_json::Find(j_, key);
  }
  std::span<const char* const> Names() const { return {names_.data(), count_}; }

 private:
  const nlohmann::json& j_;
  std::array<const char*, kMaxFields> names_{};
  std::size_t count_ = 0;
};

class Writer {
 public:
  explicit Writer(nlohmann::ordered_json& out) : out_(out) {}
  void Field(const char* key, Written& slot, Holds /*holds*/) {
    if (slot) out_[key] = std::move(*slot);
  }

 private:
  nlohmann::ordered_json& out_;
};

struct Namer {
  constexpr void Field(const char* key, const char*& slot, Holds /*holds*/) { slot = key; }
};

struct NamedMembersFinder {
  std::string_view place;
  bool found = false;
  constexpr void Field(const char* key, const char*& /*slot*/, Holds holds) {
    const std::string_view k = key;
    found = found || (NamesItsMembers(holds) && place.size() > k.size() &&
                      place.substr(place.size() - k.size()) == k &&
                      place[place.size() - k.size() - 1] == '.');
  }
};

}  // namespace scene_fields_detail

// The fields of `Record` that `j` gives, without checking for others.
template <template <typename> class Record>
Record<Found> FindFields(const nlohmann::json& j) {
  scene_fields_detail::Finder finder(j);
  Record<Found> fields;
  MapFields(finder, fields);
  return fields;
}

// The fields of `Record` that `j` gives, once `j` is an object whose every
// field the list names (else a SceneFileError at `place`, as CheckFields).
template <template <typename> class Record>
Record<Found> CheckedFields(const nlohmann::json& j, const std::string& place) {
  scene_fields_detail::Finder finder(j);
  Record<Found> fields;
  MapFields(finder, fields);
  scene_json::CheckFields(j, place, finder.Names());
  return fields;
}

// A new JSON object of the slots that hold a value, in the list's order.
template <template <typename> class Record>
nlohmann::ordered_json WriteFields(Record<Written> fields) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  scene_fields_detail::Writer writer(out);
  MapFields(writer, fields);
  return out;
}

// Each field's key.
template <template <typename> class Record>
constexpr Record<const char*> FieldNames() {
  scene_fields_detail::Namer namer;
  Record<const char*> names{};
  MapFields(namer, names);
  return names;
}

// Whether `place` is that of an object's field whose members the file
// names ("objects[2].params").
constexpr bool IsPlaceOfNamedMembers(std::string_view place) {
  scene_fields_detail::NamedMembersFinder finder{place};
  ObjectFields<const char*> names{};
  MapFields(finder, names);
  return finder.found;
}

}  // namespace qv::qvhost
