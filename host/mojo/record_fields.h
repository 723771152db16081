// SPDX-License-Identifier: Apache-2.0
// RecordWriter and RecordReader: a record's fields, declared once, served in
// both directions. The library's own (the object bases' Save and Load use
// it); no part of the interface that modules are built against.
//
// Each base above Plugged declares what it adds to its object's record as a
// struct of fields and one function template over the direction:
//
//   struct ObjectFields { Matrix matrix; std::optional<Matrix> inverse; };
//   template <typename IO> void MapFields(IO& io, ObjectFields& f) {
//     io.Field("matrix", f.matrix);
//     io.Optional("inverse", f.inverse);
//   }
//
// RecordWriter puts each field into the record. RecordReader takes each out
// of the record into the struct, checking its form, and keeps the first
// failure as a message that names the field ("inverse: expected 16
// numbers"); later fields are then skipped. The base commits what it read
// only once the whole record was valid, so a bad record changes nothing.
//
// A field's JSON form is its FieldCodec: Write gives the JSON, Read fills the
// value and returns "" or what is wrong, worded to follow the field's name
// (": expected 3 numbers", "[2]: expected [time, value]"). Read is given null
// for a field the record lacks. Codecs for the host's value types are here;
// a base specialises FieldCodec for a type of its own.
//
// Uses streams.h, param_obj.h and nlohmann-json; used by the bases'
// records (param_obj_record.cc, object.cc, preview_object.cc, camera.cc).
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/mojo/host_types.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/streams.h"
#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"

namespace mojo::record {

using nlohmann::json;

// ---- numbers ----------------------------------------------------------------
// JSON has no NaN or infinities; they travel as the strings "nan", "inf" and
// "-inf". Finite doubles are written with the shortest digits that read back
// to the same bits (RecordsToText).

json NumberToJson(double v);
bool JsonToNumber(const json& j, double& out);
// An array of exactly `count` numbers.
bool JsonToNumbers(const json& j, double* out, std::size_t count);

// `s` in double quotes, as messages name things.
std::string Quoted(const std::string& s);

// ---- codecs -----------------------------------------------------------------

template <typename T>
struct FieldCodec;

template <>
struct FieldCodec<int> {
  static json Write(int v) { return v; }
  static std::string Read(const json* j, int& out);
};

template <>
struct FieldCodec<double> {
  static json Write(double v) { return NumberToJson(v); }
  static std::string Read(const json* j, double& out);
};

template <>
struct FieldCodec<std::string> {
  static json Write(const std::string& v) { return v; }
  static std::string Read(const json* j, std::string& out);
};

// A name that may be absent: null in the record.
template <>
struct FieldCodec<std::optional<std::string>> {
  static json Write(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
  static std::string Read(const json* j, std::optional<std::string>& out);
};

template <>
struct FieldCodec<Vec3d> {
  static json Write(const Vec3d& v);
  static std::string Read(const json* j, Vec3d& out);
};

// 16 numbers, row by row.
template <>
struct FieldCodec<Matrix> {
  static json Write(const Matrix& m);
  static std::string Read(const json* j, Matrix& out);
};

// Three numbers. Written as the floats they are; read through doubles.
template <>
struct FieldCodec<ColourRGB> {
  static json Write(const ColourRGB& c) { return json::array({c.Red, c.Green, c.Blue}); }
  static std::string Read(const json* j, ColourRGB& out);
};

// A range, low and high.
template <>
struct FieldCodec<std::array<double, 2>> {
  static json Write(const std::array<double, 2>& v) {
    return json::array({NumberToJson(v[0]), NumberToJson(v[1])});
  }
  static std::string Read(const json* j, std::array<double, 2>& out);
};

// A parameter's keys: [[time, value], ...], at least one; absent is
// ": missing".
template <typename T>
struct FieldCodec<std::vector<ParamKey<T>>> {
  static json Write(const std::vector<ParamKey<T>>& keys) {
    json out = json::array();
    for (const ParamKey<T>& k : keys) {
      out.push_back(json::array({NumberToJson(k.Time), FieldCodec<T>::Write(k.Value)}));
    }
    return out;
  }
  static std::string Read(const json* j, std::vector<ParamKey<T>>& out) {
    if (j == nullptr) return ": missing";
    if (!j->is_array() || j->empty()) {
      return ": expected an array of at least one [time, value] key";
    }
    out.clear();
    for (std::size_t i = 0; i < j->size(); ++i) {
      const json& key = (*j)[i];
      ParamKey<T> k;
      if (!key.is_array() || key.size() != 2 || !JsonToNumber(key[0], k.Time)) {
        return "[" + std::to_string(i) + "]: expected [time, value]";
      }
      const std::string wrong = FieldCodec<T>::Read(&key[1], k.Value);
      if (!wrong.empty()) return "[" + std::to_string(i) + "]" + wrong;
      out.push_back(std::move(k));
    }
    return {};
  }
};

// ---- the two directions -----------------------------------------------------

class RecordWriter {
 public:
  static constexpr bool kReading = false;

  explicit RecordWriter(json& record) : record_(record) {}

  template <typename T>
  void Field(const char* key, const T& value) {
    record_[key] = FieldCodec<T>::Write(value);
  }
  // Written when it holds a value.
  template <typename T>
  void Optional(const char* key, const std::optional<T>& value) {
    if (value) Field(key, *value);
  }
  // A value the reader requires to be exactly this one (a type name).
  template <typename T>
  void Constant(const char* key, const T& value) {
    Field(key, value);
  }
  // A nested object whose fields `map` declares; `expected` is what the
  // reader names when any of them is wrong.
  template <typename Map>
  void Group(const char* key, const char* expected, Map&& map) {
    RecordWriter inner(record_[key] = json::object());
    map(inner);
  }
  bool Failed() const { return false; }

 private:
  json& record_;
};

class RecordReader {
 public:
  static constexpr bool kReading = true;

  // A record that is no JSON object fails at once: "expected an object".
  explicit RecordReader(const json& record);

  template <typename T>
  void Field(const char* key, T& value) {
    if (Failed()) return;
    const std::string wrong = FieldCodec<T>::Read(Find(key), value);
    if (!wrong.empty()) Fail(key + wrong);
  }
  // Absent is fine; present, it must be valid.
  template <typename T>
  void Optional(const char* key, std::optional<T>& value) {
    if (Failed()) return;
    const json* j = Find(key);
    if (j == nullptr) return;
    const std::string wrong = FieldCodec<T>::Read(j, value.emplace());
    if (!wrong.empty()) Fail(key + wrong);
  }
  void Constant(const char* key, const std::string& value);
  void Constant(const char* key, int value);
  template <typename Map>
  void Group(const char* key, const char* expected, Map&& map) {
    if (Failed()) return;
    const json* j = Find(key);
    if (j != nullptr) {
      RecordReader inner(*j);
      map(inner);
      if (!inner.Failed()) return;
    }
    Fail(std::string(key) + ": expected " + expected);
  }

  // A check of the base's own; the first failure is kept.
  void Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
  }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  const json* Find(const char* key) const;

  const json& record_;
  std::string error_;
};

// ---- the layers above ParamObj --------------------------------------------
// Each of Object, PreviewObject and Camera adds its fields to the record that
// ParamObj::Save starts, and reads them before ParamObj::Load takes the
// record (which also checks the record's type and the base's fields).

// "objects[2] \"Mover\"", from the record's own name when it has one.
std::string RecordLabel(int index, const json* record, const ParamObj& obj);

// The next record when it is one of obj's type, for a layer above ParamObj
// to read its fields from; null otherwise (ParamObj::Load reports that).
const json* PeekOwnRecord(const MojoInputStream& in, ParamObj& obj);

// A layer's failure: the record is used up, the stream's error names it.
int RejectRecord(MojoInputStream& in, ParamObj& obj, const std::string& what);

// Adds `fields` to the record ParamObj::Save began (it must have succeeded).
template <typename Fields>
int WriteOwnFields(MojoOutputStream& out, Fields& fields) {
  RecordWriter writer(*out.LastRecord());
  MapFields(writer, fields);
  return 1;
}

// Reads `fields` from the next record when it is obj's; leaves them as they
// are when it is not. False, with the record used up and the error set, when
// a field is wrong.
template <typename Fields>
bool ReadOwnFields(MojoInputStream& in, ParamObj& obj, Fields& fields) {
  const json* record = PeekOwnRecord(in, obj);
  if (record == nullptr) return true;
  RecordReader reader(*record);
  MapFields(reader, fields);
  if (!reader.Failed()) return true;
  RejectRecord(in, obj, reader.Error());
  return false;
}

}  // namespace mojo::record
