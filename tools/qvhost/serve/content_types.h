// SPDX-License-Identifier: Apache-2.0
// What the viewer's server serves, by name, and as which content type.
//
// Of an output set only what a run writes: tracks.csv, scene.gltf,
// scene.bin, scene.czml, tour.kml and preview_N.png (a file of anyone else's that found its way
// into the directory is not served, nor are the temporaries of a run). Of
// the page's own files those of the types a page is made of.
#pragma once

#include <string>
#include <string_view>

namespace qv::qvhost {

// The content type of the output set's file `name` (one path component),
// or empty when it is not a file a run writes:
//   scene.gltf     model/gltf+json
//   scene.bin      application/octet-stream
//   tracks.csv     text/csv; charset=utf-8
//   scene.czml     application/json (CZML is JSON)
//   tour.kml       application/vnd.google-earth.kml+xml (KML's registered type)
//   preview_N.png  image/png (N decimal digits)
std::string SetFileType(std::string_view name);

// The content type of a file of the page by its extension (.html, .js,
// .mjs, .css, .json, .svg, .png, .txt), or empty for any other.
std::string AssetFileType(std::string_view path);

}  // namespace qv::qvhost
