// SPDX-License-Identifier: Apache-2.0
// Writing scene files: every object's own Save, turned into the scene-file form.
//
// The result reads back with LoadSceneFile into the same scene: every
// parameter is written (by its shortest name, docs/scene-format.md), with
// the value of its one key, its own keys ("stored") or the keys that drive
// it ("keys"); references by target name; curves with their handles;
// transforms as matrices; camera poses.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace qv::qvhost {

class Scene;

// The scene as a scene-file document, as its first frame evaluates it (the
// scene is left so: evaluated at its first frame, its driven objects and the
// objects on cycles at rest, Scene::KeepPoses). False with a message in *error when
// an object saved no record or holds what a scene file cannot express (a
// parameter driven by another object's parameter, a number that is not
// finite: the message names the object and the field).
bool SceneToJson(Scene& scene, nlohmann::ordered_json* out, std::string* error);

// The document as text: one member a line, vectors and matrices on one line.
std::string SceneFileText(const nlohmann::ordered_json& doc);

// Writes the scene to `path` atomically (the file is replaced whole or left
// as it was). False with a message naming the path when it cannot.
bool SaveSceneFile(Scene& scene, const std::string& path, std::string* error);

}  // namespace qv::qvhost
