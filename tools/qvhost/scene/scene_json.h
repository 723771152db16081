// Checked reading of scene-file JSON: each accessor names the place it reads and what it expected.
//
// Places are written as a path into the document: `frames[1]`,
// `objects[2].params."Points to/Offset"`. A value that is not what was
// expected ends reading with a SceneFileFault; the loader turns it into the
// message "FILE: PLACE: WHAT".
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

#include "host/mojoutil/vec3d.h"

struct SceneFileFault {
  std::string Place;
  std::string What;
};

namespace scene_json {

using json = nlohmann::json;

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
// be a string).
void CheckFields(const json& j, const std::string& place,
                 std::initializer_list<const char*> allowed);
// The member `key`, or null when absent.
const json* Find(const json& j, const char* key);

double FiniteNumber(const json& j, const std::string& place);
// A finite number above `low` (exclusive).
double NumberAbove(const json& j, const std::string& place, double low);
int Integer(const json& j, const std::string& place);
std::string String(const json& j, const std::string& place);
// Exactly three finite numbers.
Vec3d Vector3(const json& j, const std::string& place);

// Parses `text` as JSON (throwing nlohmann's exceptions for text that is not
// JSON) and ends reading with a SceneFileFault at the first key that an
// object repeats: JSON readers disagree on which of the two wins, so the
// file says two things and neither is taken.
json ParseWithoutRepeatedKeys(const std::string& text);

// Shortest decimal text that reads back to the same double.
std::string NumberText(double v);

}  // namespace scene_json
