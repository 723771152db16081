// SPDX-License-Identifier: Apache-2.0
// Python values and JSON: what the module hands to the scene loader (a dict, a parameter value) and
// what it hands back (type descriptions).
//
// Uses: pybind11 and nlohmann-json only.
#pragma once

#include <pybind11/pybind11.h>

#include <nlohmann/json.hpp>

namespace qv::qvhost {

// None, bool, int, float, str, dict (str keys), list and tuple, and whatever
// has tolist() (numpy arrays and scalars), as JSON in the same order.
// Raises TypeError naming the value for anything else; floats that are not
// finite become the strings "nan", "inf", "-inf", as scene files write them.
nlohmann::ordered_json ToJson(pybind11::handle value);

// Back: objects as dicts, arrays as lists.
pybind11::object FromJson(const nlohmann::ordered_json& value);

// A value for Scene.set in scene-file form: a non-empty list of
// (time, value) pairs is keys ({"keys": [[t, v], ...]}), anything else the
// constant itself (a number, a bool, a string, three numbers, a dict in
// scene-file form).
nlohmann::ordered_json ParameterValue(pybind11::handle value);

}  // namespace qv::qvhost
