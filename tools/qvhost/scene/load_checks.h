// SPDX-License-Identifier: Apache-2.0
// What the scene loader checks once the objects have loaded: values the objects overwrote, curves
// that cannot be evaluated, cameras that nothing places, poses that a mover overwrites.
//
// A scene file can be legal and still not do what its author meant. These
// checks run after every PostLoad, before anything is evaluated for output,
// and add a warning naming the object to the scene (Scene::AddWarning):
//
// - A plain value that an object overwrote while loading is applied again as
//   the host applies an edit of that parameter: its keys set, then the
//   object's Update with the parameter's index as change code, so that the
//   object itself decides what the edit means (a mover's plain
//   "Long / Lat / Height" becomes its offset this way). An edit that would
//   overwrite another value the file gives is undone (the two disagree; the
//   value the object kept stands: a saved mover gives its offset and its
//   triple, and the offset is the master). A value that is still
//   overwritten after the edits and one full evaluation is warned about,
//   with what the object holds instead.
// - A curve object (SpaceCurveObject) that cannot be evaluated, with the curve's own reason and
//   the followers that will therefore not move.
// - A camera whose pose the file does not give and that no object drives
//   (no reference named "Object" names it).
// - A pose ("camera", "matrix", "position" or "at") that is overwritten by
//   the time loading is done (another object drives it through its "Object"
//   reference). A scene saved by qvhost gives every pose as it was, so the
//   comparison, not the mere presence of a driver, decides.
// - A key of a parameter far outside the scene's time (IsFarFromScene),
//   named by its place in the file, with the scene's time range.
//
// Uses: the scene and the host's parameter classes; reads curves through
// the host's SpaceCurveObject.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/mojoutil/matrix.h"

class Plugged;

namespace qv::qvhost {

class Scene;

struct LoadedObject {
  Plugged* Object = nullptr;
  // Where the file gives it: "objects[2]".
  std::string Place;
  struct PlainValue {
    int Index = 0;
    // The name the file used for the parameter.
    std::string Name;
    // The parameter's value right after Load (after the object's own upgrade
    // of an older parameter set), in the record's form.
    nlohmann::json Loaded;
  };
  // Parameters the file gives a plain value (one key, not driven).
  std::vector<PlainValue> PlainValues;
  // The pose field the file gives ("camera" with a position, "matrix",
  // "position", "at"), or empty; with the object's matrix right after Load.
  std::string PoseField;
  Matrix LoadedMatrix;
  struct Key {
    // The parameter's name in the file and the key's place there
    // ("params.\"Time Offset\".keys[3]", after the object's place).
    std::string Name;
    std::string Place;
    double Seconds = 0.0;
  };
  // Every key time the file gives a parameter (keys and stored keys).
  std::vector<Key> KeyTimes;
};

// Whether a key at `seconds` lies far outside the scene's time, the first
// frame's to the last frame's: more than the scene's own duration (and at
// least one second) before the first or after the last. Keys that close
// are usual (an animation keyed on round numbers, 0 and 60 s for frames
// 0-1439 at 24 frames/s, or an ease that begins before the first frame) and
// shape what the frames show; one farther away has most of its approach
// outside the scene, and is most often a time in other units (a frame
// number, milliseconds).
bool IsFarFromScene(const Scene& scene, double seconds);

// The value of a parameter that has one key and no driver, in the record's
// form (an integer, a number, three numbers, a string); null otherwise.
nlohmann::json PlainValueOf(Plugged& object, int index);

// Runs every check above on a scene whose objects have all been through
// PostLoad, at the core's current time (the first frame's).
void CheckLoadedScene(Scene& scene, const std::vector<LoadedObject>& objects);

// After frame `frame` was evaluated: a warning for each curve object that cannot
// be evaluated now although it could at the first frame (keyed parameters),
// once per curve and reason, naming the frame.
void CheckCurvesAtFrame(Scene& scene, int frame);

}  // namespace qv::qvhost
