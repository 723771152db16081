// SPDX-License-Identifier: Apache-2.0
// Python values to JSON and back, and Scene.set's reading of keys.
#include "tools/qvhost/python/python_values.h"

#include <cmath>
#include <string>

namespace py = pybind11;

namespace qv::qvhost {

using Json = nlohmann::ordered_json;

// Converts recursively by testing types in order, so the first match decides. Lists and tuples
// both become arrays, and dicts keep their insertion order because Json is the ordered variant.
// Throws py::type_error for a value that nothing below accepts, at whatever depth it sits.
Json ToJson(py::handle value) {
  if (value.is_none()) return nullptr;
  // bool before int: Python's bool is an int.
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
  if (py::isinstance<py::int_>(value)) return value.cast<std::int64_t>();
  if (py::isinstance<py::float_>(value)) {
    const double v = value.cast<double>();
    // JSON has no number for NaN or the infinities, so they travel as strings; FromJson hands them
    // back as strings, not floats.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
  }
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::dict>(value)) {
    Json out = Json::object();
    for (const auto& [key, item] : value.cast<py::dict>()) {
      if (!py::isinstance<py::str>(key)) {
        throw py::type_error("a scene's dict keys are strings, found " +
                             py::repr(key).cast<std::string>());
      }
      out[key.cast<std::string>()] = ToJson(item);
    }
    return out;
  }
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    Json out = Json::array();
    for (py::handle item : value) out.push_back(ToJson(item));
    return out;
  }
  // NumPy arrays and scalars arrive here: tolist gives plain Python values, which then go through
  // the tests above.
  if (py::hasattr(value, "tolist")) return ToJson(value.attr("tolist")());
  throw py::type_error("not a value a scene file holds: " + py::repr(value).cast<std::string>());
}

py::object FromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return py::none();
    case Json::value_t::boolean:
      return py::bool_(value.get<bool>());
    case Json::value_t::number_integer:
      return py::int_(value.get<std::int64_t>());
    // The JSON parser stores non-negative integers as unsigned, so this is the usual case for
    // them.
    case Json::value_t::number_unsigned:
      return py::int_(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return py::float_(value.get<double>());
    case Json::value_t::string:
      return py::str(value.get<std::string>());
    case Json::value_t::array: {
      py::list out;
      for (const Json& item : value) out.append(FromJson(item));
      return out;
    }
    case Json::value_t::object: {
      py::dict out;
      for (const auto& [key, item] : value.items()) out[py::str(key)] = FromJson(item);
      return out;
    }
    default:
      return py::none();
  }
}

// Accepts lists, tuples and N-by-2 arrays alike, since ToJson has already made them arrays: [(0,
// 1), (2, 5)] becomes {"keys": [[0, 1], [2, 5]]}, while [1, 2, 3] and an empty list stay as they
// are.
Json ParameterValue(py::handle value) {
  Json json = ToJson(value);
  // (time, value) pairs: every item a pair whose first member is a number.
  bool keys = json.is_array() && !json.empty();
  for (const Json& item : json) {
    // The order matters: item[0] is read only once the item is known to be an array of two.
    keys = keys && item.is_array() && item.size() == 2 && item[0].is_number();
  }
  if (!keys) return json;
  return Json{{"keys", std::move(json)}};
}

}  // namespace qv::qvhost
