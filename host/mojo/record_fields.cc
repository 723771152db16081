// SPDX-License-Identifier: Apache-2.0
// RecordWriter and RecordReader: the host value types' JSON forms and the
// reader's checks.
#include "host/mojo/record_fields.h"

#include <cmath>
#include <limits>

namespace mojo::record {

// JSON has no literal for NaN or the infinities, so these travel as the strings "nan", "inf" and
// "-inf", which JsonToNumber turns back into doubles.
json NumberToJson(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

// Takes integer and floating JSON numbers alike, plus exactly the three strings NumberToJson
// writes; other text such as "1.5" is refused. On failure `out` keeps its old value.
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

// The length must match exactly. Elements ahead of a bad one are already written when this returns
// false, so the Vec3d, Matrix and ColourRGB readers decode into a local array and assign only on
// success.
bool JsonToNumbers(const json& j, double* out, std::size_t count) {
  if (!j.is_array() || j.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!JsonToNumber(j[i], out[i])) return false;
  }
  return true;
}

// Adds the quotes without escaping anything inside; used here for message text, not for JSON
// output.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// As in the other Read functions, an empty result means success and a null `j` is an error; the
// text starts with a colon because the caller puts the key in front. A number written as 3.0 is a
// floating value in JSON and is refused.
std::string FieldCodec<int>::Read(const json* j, int& out) {
  if (j == nullptr || !j->is_number_integer()) return ": expected an integer";
  // Read at 64 bits so that the range can be checked before narrowing: 2147483648 is reported
  // instead of wrapping to a negative int.
  const auto wide = j->get<std::int64_t>();
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return ": expected an integer within the range of int";
  }
  out = static_cast<int>(wide);
  return {};
}

std::string FieldCodec<double>::Read(const json* j, double& out) {
  if (j == nullptr || !JsonToNumber(*j, out)) return ": expected a number";
  return {};
}

std::string FieldCodec<std::string>::Read(const json* j, std::string& out) {
  if (j == nullptr || !j->is_string()) return ": expected a string";
  out = j->get<std::string>();
  return {};
}

// An explicit null means no name, but an absent key (null `j`) is still an error.
std::string FieldCodec<std::optional<std::string>>::Read(const json* j,
                                                         std::optional<std::string>& out) {
  if (j == nullptr || !(j->is_string() || j->is_null())) return ": expected a name or null";
  out = j->is_string() ? std::optional(j->get<std::string>()) : std::nullopt;
  return {};
}

json FieldCodec<Vec3d>::Write(const Vec3d& v) {
  return json::array({NumberToJson(v.x), NumberToJson(v.y), NumberToJson(v.z)});
}

std::string FieldCodec<Vec3d>::Read(const json* j, Vec3d& out) {
  double v[3];
  if (j == nullptr || !JsonToNumbers(*j, v, 3)) return ": expected 3 numbers";
  out = {v[0], v[1], v[2]};
  return {};
}

json FieldCodec<Matrix>::Write(const Matrix& m) {
  json out = json::array();
  for (const auto& row : m.m) {
    for (double v : row) out.push_back(NumberToJson(v));
  }
  return out;
}

std::string FieldCodec<Matrix>::Read(const json* j, Matrix& out) {
  double v[16];
  if (j == nullptr || !JsonToNumbers(*j, v, 16)) return ": expected 16 numbers";
  // Undoes the row-by-row order of Write: element 7 goes to row 1, column 3.
  for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = v[i];
  return {};
}

std::string FieldCodec<ColourRGB>::Read(const json* j, ColourRGB& out) {
  double rgb[3];
  if (j == nullptr || !JsonToNumbers(*j, rgb, 3)) return ": expected 3 numbers";
  out = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
  return {};
}

std::string FieldCodec<std::array<double, 2>>::Read(const json* j, std::array<double, 2>& out) {
  if (j == nullptr || !JsonToNumbers(*j, out.data(), 2)) return ": expected 2 numbers";
  return {};
}

RecordReader::RecordReader(const json& record) : record_(record) {
  if (!record.is_object()) error_ = "expected an object";
}

const json* RecordReader::Find(const char* key) const {
  auto it = record_.find(key);
  return it == record_.end() ? nullptr : &*it;
}

// Does nothing once the reader has failed, so the first error is the one that stays.
void RecordReader::Constant(const char* key, const std::string& value) {
  if (Failed()) return;
  std::string found;
  const std::string wrong = FieldCodec<std::string>::Read(Find(key), found);
  if (!wrong.empty()) {
    Fail(key + wrong);
  } else if (found != value) {
    Fail(std::string(key) + ": expected " + Quoted(value) + ", found " + Quoted(found));
  }
}

void RecordReader::Constant(const char* key, int value) {
  if (Failed()) return;
  const json* j = Find(key);
  // Compared at 64 bits, so 4294967297 does not pass for 1 through narrowing.
  if (j == nullptr || !j->is_number_integer() || j->get<std::int64_t>() != value) {
    Fail(std::string(key) + ": expected " + std::to_string(value));
  }
}

// Prefers the name in the record, since the object may not have taken it yet, and falls back to
// ObjectName; index 3 with name Rock gives objects[3] "Rock".
std::string RecordLabel(int index, const json* record, const ParamObj& obj) {
  std::string name = obj.ObjectName;
  if (record != nullptr && record->is_object()) {
    auto it = record->find("name");
    if (it != record->end() && it->is_string()) name = it->get<std::string>();
  }
  return "objects[" + std::to_string(index) + "] " + Quoted(name);
}

const json* PeekOwnRecord(const MojoInputStream& in, ParamObj& obj) {
  const json* record = in.PeekRecord();
  if (record == nullptr || !record->is_object()) return nullptr;
  auto type = record->find("type");
  // The string check must come before get, which throws on a value of another type.
  if (type == record->end() || !type->is_string() ||
      type->get<std::string>() != obj.GetTypeName()) {
    return nullptr;
  }
  return record;
}

// Takes the record from the stream before labelling it, then returns 0, the failure result of
// Load, so a caller can return this call directly.
int RejectRecord(MojoInputStream& in, ParamObj& obj, const std::string& what) {
  const json* record = in.NextRecord();
  in.SetError(RecordLabel(in.RecordIndex(), record, obj) + ": " + what);
  return 0;
}

}  // namespace mojo::record
