// FrameSamples: every object's transform at every evaluated frame, and the tracks.csv they make.
#pragma once

#include <string>
#include <vector>

#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"

class Scene;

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

struct FrameSamples {
  std::vector<TrackedObject> Objects;
  std::vector<int> Frames;
  std::vector<double> Times;
  // Samples[f][o]: frame Frames[f], object Objects[o].
  std::vector<std::vector<ObjectSample>> Samples;
};

// The objects of `scene` that have a transform (host Objects), in scene
// order, with nothing sampled yet.
FrameSamples TrackedObjectsOf(Scene& scene);

// Evaluates `frame` and appends what every tracked object shows.
void SampleFrame(Scene& scene, int frame, FrameSamples& samples);

// True when every number of the sample that is written is finite.
bool IsFinite(const ObjectSample& sample, bool camera);

// tracks.csv: a header, then one row per frame and object, in frame order
// and scene order within a frame. Numbers are printed with "%.17g", which
// reads back to the same double, so runs over parts of a frame range give
// exactly the rows of the whole run. Columns: frame, time (seconds), name,
// type, position x y z, x axis x y z, y axis, z axis (the rows of the
// transform), and for cameras view x y z and up x y z (empty otherwise).
std::string TracksCsv(const FrameSamples& samples);
std::string TracksCsvHeader();
