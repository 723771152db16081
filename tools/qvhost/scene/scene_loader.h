// SPDX-License-Identifier: Apache-2.0
// Reading scene files: JSON text into a Scene, through the objects' own Load and PostLoad.
//
// The format is docs/scene-format.md ("Scene files"). Loading creates every
// object through the registry, builds for each the record its host base
// reads (starting from what the fresh object itself saves, then the file's
// values), hands all records to the objects' Load in file order and then
// calls every PostLoad with the list of loaded objects, as the host does.
// Everything is checked before any object sees its record; the first fault
// ends loading, and the message names the file, the place in it and what
// was expected:
//   scene.json: objects[2].params."Points to/Offset": expected 3 finite
//   numbers, found an array of 2
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_file.h"

class PluginRegistry;

namespace qv::qvhost {

// Reads `path`, a regular file of at most `maxBytes` (ReadFileText). Null
// with the message in *error when the file cannot be read or its content is
// not a valid scene. Warnings (reference cycles) are in the scene's
// Warnings().
std::unique_ptr<Scene> LoadSceneFile(const PluginRegistry& registry, const std::string& path,
                                     std::string* error,
                                     std::uint64_t maxBytes = kDefaultMaxSceneBytes);

// The same for text already read; `fileLabel` opens every message.
std::unique_ptr<Scene> LoadSceneText(const PluginRegistry& registry, const std::string& text,
                                     const std::string& fileLabel, std::string* error);

}  // namespace qv::qvhost
