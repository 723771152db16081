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
// Every frame is a function of its time alone. Before each evaluation every
// object with a transform is put back to its rest pose (KeepRest): the pose
// it had once loaded, or, for an object on a cycle of references (and what
// such an object drives), the pose the file gave it. Nothing an evaluation
// leaves behind (a camera's aim kept where its driver's direction vanished,
// a pose a cycle reads before it is written) reaches the next frame.
//
// The planet is the host core's (globalCore), one per process: a scene sets
// it, and two scenes alive at once share it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/mojo/core.h"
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
  // Evaluates the scene at `seconds`: every object is put back to its rest
  // pose (KeepRest; the poses as they are, the first time, when nothing was
  // kept), the core's clock is set, then every object gets
  // Update(kUpdateEverything, CurrentContext) in EvaluationOrder(), with the
  // core's SceneEvaluation on (so objects send no change messages of their
  // own while the host walks the order).
  void Evaluate(double seconds);
  // Every object gets Update(change, CurrentContext) in EvaluationOrder(),
  // at the core's current time, with SceneEvaluation on.
  void UpdateAll(int change);
  void EvaluateFrame(int frame) { Evaluate(FrameTime(frame)); }
  // Every object once, each after the objects it references and after the
  // objects that drive those. Where they form a cycle (also one that closes
  // through a driven object: a mover that drives what it refers to, or what
  // an object it refers to reads), the first object of the cycle in creation
  // order is taken first, and a warning names every object on the cycle
  // once. Recomputed when references changed.
  const std::vector<Plugged*>& EvaluationOrder();

  // ---- rest poses --------------------------------------------------------------
  // The pose of every object now, in creation order (identity matrices and
  // a default aim for objects without a transform).
  std::vector<Pose> CapturePoses() const;
  // Takes the rest poses every evaluation starts from. `asLoaded[i]` is
  // object i's pose as its record gave it (before any evaluation) and
  // `givenByFile[i]` whether the file gave it one. Objects on a cycle, and
  // those they drive, rest at `asLoaded` (what a cycle reads before it is
  // written must not depend on an earlier evaluation); every other object
  // at its pose now, after the cycle objects were put at rest and the scene
  // evaluated once more at the current time. So a save of the rest poses
  // loads into the same rest poses again.
  void KeepRest(std::vector<Pose> asLoaded, std::vector<bool> givenByFile);
  // Puts every object at its rest pose (nothing before KeepRest).
  void RestoreRest();
  // Whether object i rests at the pose its file gave (on a cycle, or driven
  // from one), and whether that pose was given at all (else it is the
  // object's own initial one, which a file need not state).
  bool RestsAsLoaded(int index) const;
  bool RestPoseGiven(int index) const;
  // Warnings met so far (reference cycles, objects that refer to themselves,
  // and what the loader found), each once.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Adds `warning` unless it was given before.
  void AddWarning(const std::string& warning);

 private:
  void ComputeOrder();
  // Warnings for the cycles of the reference graph (`needs`: for each
  // object, what it must come after, with the driven object a hidden link
  // goes through, or -1; `selfLoop`: a link of an object to itself;
  // `drives`: what each object drives), and which objects are on one.
  struct Link {
    std::size_t needs;
    int via;
  };
  std::vector<bool> WarnOfCycles(const std::vector<std::vector<Link>>& needs,
                                 const std::vector<bool>& selfLoop,
                                 const std::vector<std::vector<std::size_t>>& drives);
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
  // Whether each object is on a cycle of the order last computed.
  std::vector<bool> onCycle_;
  // objects_[i] as an Object and as a Camera (null where it is not one).
  std::vector<Object*> asObject_;
  std::vector<Camera*> asCamera_;
  std::vector<Pose> rest_;
  std::vector<bool> restsAsLoaded_;
  std::vector<bool> restGiven_;
  bool restKept_ = false;
  std::vector<std::string> warnings_;
};

}  // namespace qv::qvhost
