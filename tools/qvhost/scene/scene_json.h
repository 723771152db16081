// SPDX-License-Identifier: Apache-2.0
// Checked reading of scene-file JSON: each accessor names the place it reads and what it expected.
//
// Places are written as a path into the document: `frames[1]`,
// `objects[2].params."Points to/Offset"`. A value that is not what was
// expected ends reading with a SceneFileError; the loader turns it into the
// message "FILE: PLACE: WHAT".
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>

#include "host/mojoutil/vec3d.h"

namespace qv::qvhost {

// The first fault of a scene file: where in the document (empty: the file
// as a whole) and what was expected there. what() is "PLACE: WHAT".
class SceneFileError : public std::runtime_error {
 public:
  SceneFileError(std::string place, std::string what);
  const std::string& Place() const { return place_; }
  const std::string& What() const { return what_; }

 private:
  std::string place_;
  std::string what_;
};

namespace scene_json {

using json = nlohmann::json;

// Throws SceneFileError{place, what}.
[[noreturn]] void Fail(const std::string& place, const std::string& what);

// `place.key`, or `key` at the top.
std::string Field(const std::string& place, const std::string& key);
// `place."key"`, for names the file chooses (parameters, references, curves).
std::string NamedField(const std::string& place, const std::string& key);
// `place[i]`.
std::string Element(const std::string& place, std::size_t i);

// What a value is, for messages: "an object", "an array of 2", "a string
// \"x\"", "true", "null", "the number 1.5".
std::string Describe(const json& j);

void RequireObject(const json& j, const std::string& place);
void RequireArray(const json& j, const std::string& place);
// Rejects fields other than `allowed` ("comment" is always allowed and must
// be a string). The lists are scene_fields.h's (CheckedFields).
void CheckFields(const json& j, const std::string& place, std::span<const char* const> allowed);
// The member `key`, or null when absent.
const json* Find(const json& j, const char* key);

double FiniteNumber(const json& j, const std::string& place);
// A finite number above `low` (exclusive).
double NumberAbove(const json& j, const std::string& place, double low);
int Integer(const json& j, const std::string& place);
std::string String(const json& j, const std::string& place);
// Exactly three finite numbers.
Vec3d Vector3(const json& j, const std::string& place);

// How deep arrays and objects may nest in a scene file (the format itself
// needs 8 levels: objects[i].params."name".keys[k][1][c]).
inline constexpr std::size_t kMaxNesting = 100;

// Parses `text` as JSON. Ends reading with a SceneFileError for text that
// nests deeper than kMaxNesting (with the line and column of the bracket
// that goes too deep), for text that
// is not JSON ("not JSON: ..." with the line and column), for a number
// beyond the range of double (JSON has no infinity; its line and column),
// and at the first key that an object repeats: JSON readers disagree on
// which of the two wins, so the file says two things and neither is taken.
json ParseWithoutRepeatedKeys(const std::string& text);

// Shortest decimal text that reads back to the same double.
std::string NumberText(double v);

}  // namespace scene_json

}  // namespace qv::qvhost
