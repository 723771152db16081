// SPDX-License-Identifier: Apache-2.0
// Scene: the reference host's set of objects, their references and their evaluation frame by frame.
//
// A scene owns the objects it creates (through a PluginRegistry's factories,
// by type name) and gives each a name unique within it. References are set
// by name, after the target passes the referring object's own list of
// accepted plugs (see Accepts). Evaluating a frame sets the core's clock and
// updates every object once, referenced objects before the objects that
// refer to them, and the objects that drive a referenced object (through
// their "Object" reference) before it is read.
//
// Every frame is a function of its time alone (KeepPoses). Before each
// evaluation every driven object is put back to the pose its own last
// evaluation left (its driver's write of the frame before undone: a camera
// whose driver's direction vanishes keeps the aim it has of itself, not the
// one of the frame before), and every object on a cycle of references to
// the pose its file gave it. An object that refers to an object it drives,
// or to one whose driver depends on it, reads that object as it places
// itself, before its driver does.
//
// The planet is the host core's (globalCore), one per process: a scene sets
// it, and two scenes alive at once share it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "host/mojo/core.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"

class Camera;
class Object;
class Plugged;
class PluginRegistry;

namespace qv::qvhost {

// The reference through which an object drives (writes the pose of) another:
// a mover's "Object".
inline constexpr const char* kDrivingReference = "Object";

// What an evaluation may change of an object's pose: its matrices and, for a
// camera, its position and aim (the rest of the camera is its own).
struct Pose {
  Matrix ObjectMatrix;
  Matrix InverseMatrix;
  Vec3d Position;
  Vec3d ViewDirection;
  Vec3d Up;
};

struct PlanetSettings {
  double RadiusMetres = 6371000.0;
  double SeaLevelMetres = 0.0;
  std::vector<Mountain> Mountains;
};

class Scene {
 public:
  // `registry` must outlive the scene.
  explicit Scene(const PluginRegistry& registry);
  // Clears every reference, then destroys the objects, newest first.
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // ---- planet and clock ----------------------------------------------------
  // Sets the planet of the core.
  void SetPlanet(const PlanetSettings& planet);
  const PlanetSettings& Planet() const { return planet_; }
  // Frames per second (positive) and the scene's frame range, inclusive.
  double FrameRate = 24.0;
  int FirstFrame = 0;
  int LastFrame = 0;
  // The time of frame `frame`, seconds: frame / FrameRate.
  double FrameTime(int frame) const { return frame / FrameRate; }

  // ---- objects ---------------------------------------------------------------
  // A new object of `typeName`, owned by the scene, named `name`, or, for an
  // empty name, the object's own name made unique ("Mover", "Mover 2", ...).
  // Null with a message in *error for an unknown type, a factory that gave
  // nothing, an object that is no ParamObj, or a name already taken.
  Plugged* Create(const std::string& typeName, const std::string& name, std::string* error);
  // The object named `name`, or null. Names are looked up in a map: an
  // object's name changes only through the scene (Create).
  Plugged* Find(const std::string& name) const;
  // Position in creation order, or -1.
  int IndexOf(const Plugged* object) const;
  // In creation order.
  const std::vector<Plugged*>& Objects() const { return objects_; }
  // Every object's name, in creation order.
  std::vector<std::string> Names() const;
  // `base` when no object has that name and it is not reserved, else the
  // first free of "base 2", "base 3" ... (amortised constant time: the
  // scene remembers where each base's numbering got to).
  std::string UniqueName(const std::string& base) const;
  // Names that objects created without a name never take (a file's given
  // names, known before its objects are created); Create with the name
  // itself takes it.
  void ReserveNames(std::unordered_set<std::string> names) { reserved_ = std::move(names); }

  // ---- references ----------------------------------------------------------
  // The index of the reference `refName` of `object`, or -1.
  static int ReferenceIndex(Plugged& object, const std::string& refName);
  // Whether reference `refIndex` of `object` accepts `target`. The object's
  // ListAcceptedPlugs gives pairs (class code c, type code t); a pair
  // accepts a target whose GetPlugClass() is c and, unless t is 0, whose
  // GetPlugType() is t. No pairs: nothing is accepted.
  static bool Accepts(Plugged& object, int refIndex, Plugged& target);
  // Sets reference `refName` of `object` to `target` (null clears it)
  // through the object's SetSubPlug. False with a message, changing
  // nothing, for an unknown reference name, a target outside this scene or
  // one the reference does not accept.
  bool SetReference(Plugged& object, const std::string& refName, Plugged* target,
                    std::string* error);

  // ---- evaluation ------------------------------------------------------------
  // Evaluates the scene at `seconds`: the core's clock is set, then
  // UpdateAll(kUpdateEverything) (the poses are kept first, KeepPoses, when
  // they were not).
  void Evaluate(double seconds);
  // Every object gets Update(change, CurrentContext) in EvaluationOrder(),
  // at the core's current time, with the core's SceneEvaluation on (so
  // objects send no change messages of their own while the host walks the
  // order). Once the poses are kept, the driven objects and the objects on
  // cycles are put at rest first (RestoreRest), and each driven object's
  // pose is taken again right after its own update.
  void UpdateAll(int change);
  void EvaluateFrame(int frame) { Evaluate(FrameTime(frame)); }
  // Every object once, each after the objects it references and after the
  // drivers of those it reads. Where that is not possible:
  //  - an object that reads an object it drives, or one whose driver
  //    depends on it, reads it before its driver (a warning names the
  //    objects on the way round);
  //  - objects whose references alone form a cycle start each frame from
  //    the poses the file gave them, the first of them in creation order
  //    taken first (a warning names every object on the cycle once).
  // Recomputed when references changed.
  const std::vector<Plugged*>& EvaluationOrder();

  // ---- poses at rest -------------------------------------------------------------
  // The pose of every object now, in creation order (identity matrices and
  // a default aim for objects without a transform).
  std::vector<Pose> CapturePoses() const;
  Pose CapturePoseOf(std::size_t index) const;
  // Takes the poses every evaluation starts from: `asLoaded[i]`, object i's
  // pose as its record gave it, for the objects on cycles; for driven
  // objects `own[i]`, the pose its own evaluation left (as its PostLoad
  // left it); `givenByFile[i]` whether the file gave object i a pose.
  void KeepPoses(std::vector<Pose> asLoaded, std::vector<Pose> own, std::vector<bool> givenByFile);
  // Takes every parameter's own keys as they are now, the keys each
  // evaluation starts from: an object that adds keys to its own parameter
  // while it evaluates (a write at the time evaluated into a parameter of
  // several keys inserts one there) then leaves nothing for the next frame,
  // and memory stays flat in the frame count. Called once
  // loading, with its edits, is done.
  void KeepParameterKeys();
  // Puts the driven objects and the objects on cycles at rest (nothing
  // before KeepPoses), and every parameter whose number of own keys changed
  // back to its kept keys (nothing before KeepParameterKeys): the scene a
  // save writes and every frame starts from.
  void RestoreRest();
  // Whether object i's pose is not its own to write at every evaluation (it
  // is driven, or on a cycle), and whether the file gave it one: a saved
  // scene states such a pose only where its file did.
  bool PoseAtRest(int index) const;
  bool PoseGiven(int index) const;
  // Warnings met so far (reference cycles, objects that refer to themselves,
  // and what the loader found), each once.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Adds `warning` unless it was given before.
  void AddWarning(const std::string& warning);

 private:
  void ComputeOrder();
  // A link of the evaluation order: the node that must come first (an
  // object, or past the objects "t as written", which comes after t's
  // drivers), and the driven object t a link into or out of such a node is
  // for (-1: a reference between objects).
  struct Link {
    std::size_t needs;
    int via;
  };
  // Warnings for the cycles left in `links` (every node's links, as
  // ComputeOrder keeps them; `selfLoop` for an object that refers to
  // itself), marking the objects on them in onCycle_.
  void WarnOfCycles(const std::vector<std::vector<Link>>& links, const std::vector<bool>& selfLoop);
  // A shortest way from node `from` to node `to` along `links`, as the
  // names on it ("\"A\" -> \"B\""); empty when there is none.
  std::string WayRound(std::size_t from, std::size_t to,
                       const std::vector<std::vector<Link>>& links) const;
  // Every object's references in creation order, flat.
  std::vector<Plugged*> ReferenceSnapshot() const;
  // Whether the references are still those of orderRefs_ (nothing allocated).
  bool ReferencesAsSnapshot() const;

  const PluginRegistry& registry_;
  PlanetSettings planet_;
  std::vector<Plugged*> objects_;
  std::unordered_map<std::string, Plugged*> byName_;
  std::unordered_map<const Plugged*, int> indexOf_;
  std::unordered_set<std::string> reserved_;
  // The next number UniqueName tries for a base (all below are taken).
  mutable std::unordered_map<std::string, int> nextNumber_;
  // objects_[i] as the ParamObj it was checked to be on creation, so that evaluating a frame
  // casts nothing.
  std::vector<ParamObj*> params_;
  std::vector<Plugged*> order_;
  std::vector<ParamObj*> orderParams_;  // order_[i] as a ParamObj
  std::vector<Plugged*> orderRefs_;
  bool orderValid_ = false;
  std::vector<std::size_t> orderIndex_;  // order_[i]'s creation index
  // Of the order last computed: which objects are on a cycle of references,
  // and which are driven.
  std::vector<bool> onCycle_;
  std::vector<bool> driven_;
  // objects_[i] as an Object and as a Camera (null where it is not one).
  std::vector<Object*> asObject_;
  std::vector<Camera*> asCamera_;
  std::vector<Pose> asLoaded_;
  std::vector<Pose> own_;
  std::vector<bool> poseGiven_;
  bool posesKept_ = false;
  // A parameter's own keys as kept, with their count.
  struct KeptKeys {
    Param* param;
    int count;
    std::variant<std::vector<ParamKey<int>>, std::vector<ParamKey<double>>,
                 std::vector<ParamKey<Vec3d>>, std::vector<ParamKey<std::string>>>
        keys;
  };
  std::vector<KeptKeys> keptKeys_;
  std::vector<std::string> warnings_;
};

}  // namespace qv::qvhost
