// SPDX-License-Identifier: Apache-2.0
// Frame samples: what every object with a transform shows at one frame, and tracks.csv written
// frame by frame from them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"

namespace qv::qvhost {

class OutputFile;
class Scene;
class ShortestTexts;

// One object at one frame, as the scene left it after the evaluation.
struct ObjectSample {
  // Local to world (ObjectMatrix): rows 0 to 2 the images of the local
  // axes, row 3 the position (world, metres).
  Matrix Transform;
  // Cameras only: the pose (world), unit view direction and up.
  Vec3d View;
  Vec3d Up;
  double FieldOfViewDegrees = 0.0;
};

struct TrackedObject {
  std::string Name;
  std::string TypeName;
  bool IsCamera = false;
  // Index in the scene's object list.
  int SceneIndex = 0;
};

// The objects of `scene` that have a transform (host Objects), in scene order.
std::vector<TrackedObject> TrackedObjectsOf(Scene& scene);

// What every tracked object shows now (evaluate the frame first), into
// `row` (resized to the objects; its storage is reused frame after frame).
void SampleObjects(Scene& scene, const std::vector<TrackedObject>& objects,
                   std::vector<ObjectSample>& row);

// True when every number of the sample that is written is finite.
bool IsFinite(const ObjectSample& sample, bool camera);

// tracks.csv: a header, then one row per frame and object, in frame order
// and scene order within a frame. Columns: frame, time (seconds), name,
// type, position x y z, x axis x y z, y axis, z axis (the rows of the
// transform), for cameras view x y z and up x y z (empty otherwise), then longitude,
// latitude (degrees, the planet's convention: longitude grows clockwise seen from above the
// north pole, as "at" takes it) and height (metres above the sea, over the sphere), empty at
// the planet centre, and heading, pitch, roll (degrees, geo.h; of a camera's view and up,
// of another object's x and z axes; see geo_sample.h), empty where they have no value.
// Numbers are written in the shortest form that reads back to the same
// double (std::to_chars's text, see number_text.h), so the file holds the doubles exactly and runs
// over parts of a frame range give exactly the rows of the whole run.
std::string TracksCsvHeader();
// ",name,type" of a row, quoted where needed.
std::string TracksCsvNameFields(const TrackedObject& tracked);
// The fields of one tracks.csv line with the quoting undone: "" inside a
// quoted field is one ", and a comma inside quotes belongs to the field.
// The reader side of TracksCsvNameFields, for tools and checks.
std::vector<std::string> TracksCsvFields(const std::string& line);
// Appends the rows of one frame to `out`, heights over the sea `seaRadiusMetres` from the
// planet centre; `nameFields` (one per object, as TracksCsvNameFields makes them) saves
// forming them again.
void AppendTracksRows(std::string& out, int frame, double seconds,
                      const std::vector<TrackedObject>& objects,
                      const std::vector<ObjectSample>& row, double seaRadiusMetres,
                      const std::vector<std::string>* nameFields = nullptr);

// tracks.csv written as the frames come: the header first, then each
// frame's rows; the memory it holds does not grow with the frames.
class TracksCsvWriter {
 public:
  // Writes into `file` (which must outlive the writer); heights over the sea
  // `seaRadiusMetres` from the planet centre.
  TracksCsvWriter(OutputFile& file, double seaRadiusMetres);
  ~TracksCsvWriter();
  TracksCsvWriter(const TracksCsvWriter&) = delete;
  TracksCsvWriter& operator=(const TracksCsvWriter&) = delete;
  bool WriteHeader(std::string* error);
  bool WriteFrame(int frame, double seconds, const std::vector<TrackedObject>& objects,
                  const std::vector<ObjectSample>& row, std::string* error);

 private:
  OutputFile& file_;
  double seaRadius_;
  std::vector<std::string> nameFields_;
  // The texts of the numbers written lately, kept across frames: objects
  // at rest and objects that repeat each other's numbers.
  std::unique_ptr<ShortestTexts> texts_;
};

}  // namespace qv::qvhost
