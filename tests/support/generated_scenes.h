// SPDX-License-Identifier: Apache-2.0
// Scene texts made in code, for the export's tests and benchmarks: many movers,
// each driving a camera of its own. Uses only the standard library.
#pragma once

#include <string>

namespace qv::test {

// Appends a camera "Camera <n>" and a mover "Mover <n>" driving it to `objects` (items of a JSON
// array, no separator written): "Position relative to" keyed from (longitude, 45°, 500 m) at 0 s
// to (longitude, 46°, 800 m) at `secondKeySeconds`, pointing at (longitude, 45.5°, 0 m).
inline void AppendMoverDrivingCamera(std::string& objects, const std::string& n,
                                     const std::string& longitude, const char* secondKeySeconds) {
  objects += "{\"type\":\"Camera\",\"name\":\"Camera ";
  objects += n;
  objects += "\"},{\"type\":\"QV_Mover\",\"name\":\"Mover ";
  objects += n;
  objects += "\",\"refs\":{\"Object\":\"Camera ";
  objects += n;
  objects += "\"},\"params\":{\"Position relative to/Long / Lat / Height\":{\"keys\":[[0,[";
  objects += longitude;
  objects += ",45,500]],[";
  objects += secondKeySeconds;
  objects += ",[";
  objects += longitude;
  objects += ",46,800]]]},\"Points to/Long / Lat / Height\":{\"keys\":[[0,[";
  objects += longitude;
  objects += ",45.5,0]]]},\"Is Primary Direction?\":false}}";
}

// A scene of `movers` such pairs (mover i at longitude i mod 360, the second key at 60 s) over
// the frames 0 .. last at 24 frames/s.
inline std::string MoversDrivingCamerasScene(int movers, long long last) {
  std::string objects;
  for (int i = 0; i < movers; ++i) {
    if (i > 0) objects += ",";
    AppendMoverDrivingCamera(objects, std::to_string(i), std::to_string(i % 360), "60");
  }
  return "{\"frameRate\":24,\"frames\":[0," + std::to_string(last) + "],\"objects\":[" + objects +
         "]}";
}

}  // namespace qv::test
