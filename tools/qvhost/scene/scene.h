// SPDX-License-Identifier: Apache-2.0
// Scene: the reference host's set of objects, their references and their evaluation frame by frame.
//
// A scene owns the objects it creates (through a PluginRegistry's factories,
// by type name) and gives each a name unique within it. References are set
// by name, after the target passes the referring object's own list of
// accepted plugs (see Accepts). Evaluating a frame sets the core's clock and
// updates every object once, referenced objects before the objects that
// refer to them.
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

class Plugged;
class PluginRegistry;

namespace qv::qvhost {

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
  // Evaluates the scene at `seconds`: the core's clock is set, then every
  // object gets Update(kUpdateEverything, CurrentContext) in EvaluationOrder(), with the
  // core's SceneEvaluation on (so objects send no change messages of their
  // own while the host walks the order).
  void Evaluate(double seconds);
  // Every object gets Update(change, CurrentContext) in EvaluationOrder(),
  // at the core's current time, with SceneEvaluation on.
  void UpdateAll(int change);
  void EvaluateFrame(int frame) { Evaluate(FrameTime(frame)); }
  // Every object once, each after the objects it references. Where the
  // references form a cycle, the first object of the cycle in creation
  // order is taken first (seeing the others as the previous evaluation left
  // them), and a warning names the cycle once. Recomputed when references
  // changed.
  const std::vector<Plugged*>& EvaluationOrder();
  // Warnings met so far (reference cycles, objects that refer to themselves,
  // and what the loader found), each once.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Adds `warning` unless it was given before.
  void AddWarning(const std::string& warning);

 private:
  void ComputeOrder();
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
  std::vector<std::string> warnings_;
};

}  // namespace qv::qvhost
