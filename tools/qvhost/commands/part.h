// SPDX-License-Identifier: Apache-2.0
// Parts of a split run: the ranges a scene's frames split into, and part.json, what a part holds
// about itself so that join can tell which parts make one whole.
//
// A run over some of the scene's frames writes its outputs as the run over
// all of them would, restricted to its frames, and beside them part.json:
//   "qvhostPart"  1, this layout;
//   "qvhost"      the program's version, "modules" each module's file name
//                 and version (the built-in types first);
//   "scene"       the SHA-256 of the scene file's bytes and its frames (the
//                 whole range);
//   "options"     what shapes the outputs besides the scene: the image size,
//                 the preview frames of the whole range and the view they
//                 are seen through;
//   "frames"      this part's range;
//   "files"       every file of the set but part.json, with its size (bytes);
//   "outputs"     per output, what a join needs beyond the bytes
//                 (export/part_join.h; tracks.csv's header length and rows,
//                 the glTF's tracks and samples, the previews' frames).
// A run over the whole range is no part and writes none, so a joined set
// is the whole run's file for file.
//
// Uses: nlohmann::json, OpenSSL's SHA-256, files/ (reading it back) and
// host/ (the module list).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/mojo/plugin_registry.h"

namespace qv::qvhost::commands {

struct FrameSpan {
  std::int64_t First = 0;
  std::int64_t Last = 0;
  std::int64_t Frames() const { return Last - First + 1; }
};

// Part `index` (1 to count) of `whole`: the frames in `count` runs as even
// as can be, the first ones a frame longer when they do not divide.
// Requires 1 <= index <= count <= whole.Frames().
FrameSpan PartOf(const FrameSpan& whole, std::int64_t index, std::int64_t count);

// "I/N" with 1 <= I <= N: false, leaving the outputs, for anything else.
bool ParsePartIndex(const std::string& text, std::int64_t* index, std::int64_t* count);

// The SHA-256 of the file's bytes in hexadecimal; false with a message.
bool FileSha256(const std::string& path, std::string* hex, std::string* error);

// The version text of this program.
const char* QvhostVersion();

// What identifies the program and modules that made a part.
nlohmann::json ModulesJson(const std::vector<ModuleInfo>& modules);

// Reads `directory`/part.json (never through a link); false with a message
// naming the directory: missing (with why a run writes none), unreadable,
// not JSON, or not this layout.
bool ReadPartJson(const std::string& directory, nlohmann::json* part, std::string* error);

}  // namespace qv::qvhost::commands
