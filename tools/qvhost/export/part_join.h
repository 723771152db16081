// SPDX-License-Identifier: Apache-2.0
// Joining the ranges of a split run: what each output's join is given, and the joins of
// tracks.csv and of scene.gltf + scene.bin; uses files/ and the glTF writer.
//
// A run over some of a scene's frames (a part) writes every output as the
// run over all of them would, restricted to its frames, and records in its
// part.json, per output, what a join needs beyond the bytes (how long the
// CSV's header is, what the glTF's tracks hold; gltf_part.h). A join is
// given the parts in frame order, contiguous and of one scene (the caller,
// commands/join, has checked that and each file's size), and writes the
// output of the whole range into a directory, byte for byte what the run
// over the whole range writes. It streams: what it holds does not grow with
// the frames, and the bytes go from file to file in the kernel where it can.
//
// An output is one entry, OutputJoin: its name in part.json's "outputs",
// a check of the parts' records made before anything is written, and the
// join. Another output joins by adding its entry to commands/join's table.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/qvhost/export/frame_samples.h"
#include "tools/qvhost/export/geo_sample.h"

namespace qv::qvhost {

class SlottedText;

// A part as an output's join sees it.
struct PartView {
  std::string Directory;
  // Its frames, inclusive.
  std::int64_t First = 0;
  std::int64_t Last = 0;
  // What it recorded of this output (part.json's "outputs" entry).
  const nlohmann::json* Record = nullptr;
};

enum class JoinStatus {
  kDone,
  kRefused,  // the parts do not join (a message names the part and why)
  kFailed,   // a read or a write failed
  kStopped,  // JoinSteps::Stop said so
};

// What a join tells and asks as it goes.
class JoinSteps {
 public:
  virtual ~JoinSteps() = default;
  // Bytes of the parts' files this output has taken in so far.
  virtual void Progress(std::uint64_t bytes) {}
  // Asked between pieces of the copy: true stops the join (kStopped).
  virtual bool Stop() { return false; }
};

struct OutputJoin {
  // The output's entry in part.json's "outputs".
  const char* Name;
  // Checks the parts' records and files before anything is written:
  // kRefused with a message naming the part, kFailed when a file cannot be read.
  JoinStatus (*Check)(const std::vector<PartView>& parts, std::string* error);
  // The bytes of the parts' files it reads (for the progress).
  std::uint64_t (*Bytes)(const std::vector<PartView>& parts);
  // Writes the whole range's files into `directory` (an output set's).
  JoinStatus (*Join)(const std::vector<PartView>& parts, const std::string& directory,
                     JoinSteps& steps, std::string* error);
};

// tracks.csv: the first part's header, then every part's rows.
extern const OutputJoin kTracksCsvJoin;
// scene.gltf and scene.bin: the tracks put together (rotations of a part
// negated where its chain started on the other side, samples before a
// part's first finite one repeating the earlier part's last), then the
// meshes and the JSON written as a run writes them.
extern const OutputJoin kGltfJoin;
// scene.czml and tour.kml, documents of slots (slotted_text.h): the whole's
// fixed texts laid out by its writer, then every part's slots in the
// whole's places; in scene.czml a part's first slots get the separator
// that follows a sample, and its orientations are negated where its chain
// started on the other side; in both, the slots of a part's samples
// before its first finite one repeat the whole's last finite sample.
extern const OutputJoin kCzmlJoin;
extern const OutputJoin kKmlJoin;

// What a globe document (scene.czml, tour.kml) records for a join: the
// run it was written for, its objects with the samples before each's
// first finite one, and its layout's regions.
nlohmann::json GlobeRecordJson(const GeoRun& run, const std::vector<TrackedObject>& objects,
                               const std::vector<std::int64_t>& leadingRepeats,
                               const SlottedText& layout);

}  // namespace qv::qvhost
