// SPDX-License-Identifier: Apache-2.0
// ObjectPool: the objects of one fuzz run, made through the loaded modules as the host makes them.
//
// The pool plays the host: it creates movers, followers and curves through
// the factories of the dlopened QV_Mover.so and QV_Nurbs.so (a
// PluginRegistry, as the reference host loads them) and cameras and plain
// objects through the host's built-in factories, sets references with
// SetSubPlug, and destroys objects the way the host must: every reference
// to the object cleared, each object that held one evaluated again (so
// that no cache of the object outlives it), then the object itself.
#pragma once

#include <string>
#include <vector>

class Camera;
class ParamObj;
class Plugged;
class PluginRegistry;
class PreviewObject;

namespace qv::mover {
struct MoverState;
}
namespace qv::path {
struct FollowerState;
}

namespace qv::fuzz {

enum class Kind { kMover, kPath, kNurbs, kCamera, kObject };
inline constexpr int kKindCount = 5;

// The registry of the modules in QV_PLUGIN_DIR, loaded once per process
// and kept (objects must not outlive the code that made them). Aborts with
// a message when a module or one of the three plug types is missing.
PluginRegistry& Modules();

struct Slot {
  Plugged* object = nullptr;
  ParamObj* params = nullptr;      // the same object as a ParamObj
  PreviewObject* shown = nullptr;  // ... and as a PreviewObject
  Kind kind = Kind::kObject;
  // A mover's read-only state (qv::mover::StateOf), or null for another kind.
  const qv::mover::MoverState* moverState() const;
  // A follower's read-only state (qv::path::StateOf), or null for another kind.
  const qv::path::FollowerState* followerState() const;
  Camera* camera() const;
};

class ObjectPool {
 public:
  static constexpr int kMaxObjects = 8;

  ObjectPool() = default;
  // Clears every reference, then destroys the objects, newest first.
  ~ObjectPool();
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // A new object of `kind`; false when the pool is full or the factory gave
  // nothing.
  bool Create(Kind kind);
  // Takes ownership of `object` (a copy the host made) as a `kind`.
  bool Adopt(Plugged* object, Kind kind);
  // Destroys slot `index` as the host must (see the file comment).
  void Destroy(int index);

  int Count() const { return static_cast<int>(slots_.size()); }
  Slot& operator[](int index) { return slots_[static_cast<std::size_t>(index)]; }
  const std::vector<Slot>& Slots() const { return slots_; }
  // True when `object` is one of the pool's objects.
  bool Holds(const void* object) const;

 private:
  std::vector<Slot> slots_;
};

const char* KindName(Kind kind);

// How many forward Euler steps evaluating `s` takes when the scene time is
// `sceneSeconds`, if it is a follower in position mode (its own step rule,
// path/distance.h: t / 1e-4 steps below 100 s, a million from there on, one
// for an infinite time, none for a time that is not positive); 0 for
// anything else. Lets the fuzz targets keep slow inputs apart from hanging
// ones.
double EulerStepsAt(const Slot& s, double sceneSeconds);

// The objects among `objects` whose type is one of the five kinds, as
// slots (for objects that another owner, a scene, holds).
std::vector<Slot> SlotsOf(const std::vector<Plugged*>& objects);

}  // namespace qv::fuzz
