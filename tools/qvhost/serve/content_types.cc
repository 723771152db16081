// SPDX-License-Identifier: Apache-2.0
// The served names and their content types: two small tables.
#include "tools/qvhost/serve/content_types.h"

#include <array>
#include <utility>

namespace qv::qvhost {

namespace {

// Both lookups turn a name into a content type, and an empty result means that the name has none.
// Names in a set are matched whole, except for numbered previews, while assets are judged by their
// ending alone. Comparison is byte for byte, so upper case does not match.
bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool IsPreviewName(std::string_view name) {
  constexpr std::string_view kStart = "preview_";
  constexpr std::string_view kEnd = ".png";
  // The length must exceed 8 + 4, which leaves room for at least one digit: "preview_.png" has 12
  // bytes and fails, "preview_0.png" has 13 and goes on. It also keeps the subtraction below from
  // wrapping.
  if (name.size() <= kStart.size() + kEnd.size() || name.substr(0, kStart.size()) != kStart ||
      !EndsWith(name, kEnd)) {
    return false;
  }
  for (const char c : name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string SetFileType(std::string_view name) {
  if (name == "scene.gltf") return "model/gltf+json";
  if (name == "scene.bin") return "application/octet-stream";
  if (name == "tracks.csv") return "text/csv; charset=utf-8";
  if (name == "scene.czml") return "application/json";
  if (name == "tour.kml") return "application/vnd.google-earth.kml+xml";
  if (IsPreviewName(name)) return "image/png";
  return {};
}

std::string AssetFileType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The dot is part of each ending, so "app.mjs" does not match ".js" and the order of the table
    // does not matter.
    if (EndsWith(path, extension)) return std::string(type);
  }
  return {};
}

}  // namespace qv::qvhost
