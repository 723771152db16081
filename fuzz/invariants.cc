// SPDX-License-Identifier: Apache-2.0
// The fuzz runs' invariants: domain scan, finite outputs, key order, dependencies, record round
// trips.
#include "fuzz/invariants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "fuzz/object_pool.h"
#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojo/preview_object.h"
#include "host/mojo/streams.h"
#include "mover/qv_mover.h"
#include "path/qv_path.h"

namespace qv::fuzz {

// Decides whether a fuzz step left the host's objects consistent, and ends the process with a
// message when it did not. StateInDomain is the gate: it is asked before a step, and
// CheckFiniteOutputs means something only if the answer was true. CheckStructure and
// CheckSaveLoadRoundTrip need no such gate. Failed checks end in Violation, which does not return,
// so the code after a check can rely on what was checked. The clock and the planet live in
// globalCore and outlast one input, so RunSceneInput resets them around its callback.
void Violation(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant violated: %s\n", what.c_str());
  // abort() need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void RunSceneInput(const std::string& leaves, const std::function<void()>& run) {
  globalCore->SetTime(0.0);
  try {
    run();
  } catch (const std::exception& e) {
    Violation("an exception left " + leaves + ": " + e.what());
  } catch (...) {
    Violation("an exception left " + leaves);
  }
  // Reached only when `run` returned normally, since both handlers end in Violation; the reset
  // therefore needs no guard object.
  globalCore->SetTime(0.0);
  globalCore->SetPlanet(6371000.0, 0.0, {});
}

// The bound is inclusive and applies to the magnitude: -1e30 passes, 2e30 does not.
bool InDomain(double v) { return std::isfinite(v) && std::fabs(v) <= kDomainLimit; }
bool InDomain(const Vec3d& v) { return InDomain(v.x) && InDomain(v.y) && InDomain(v.z); }
bool InDomain(const Matrix& m) {
  for (const auto& row : m.m) {
    for (double v : row) {
      if (!InDomain(v)) return false;
    }
  }
  return true;
}
// Weaker than InDomain on purpose of use: a step may multiply two values of 1e30 into 1e60, which
// is a valid output though no longer a valid input.
bool IsFinite(const Vec3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool IsFinite(const Matrix& m) {
  for (const auto& row : m.m) {
    for (double v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

namespace {

// Key times are tested for every type, values only for double and Vec3d. The `if constexpr` also
// keeps the string instantiation compiling, as InDomain has no overload for text.
template <typename T>
bool KeysInDomain(const SParam<T>& p) {
  for (const auto& key : p.Keys()) {
    if (!InDomain(key.Time)) return false;
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Vec3d>) {
      if (!InDomain(key.Value)) return false;
    }
  }
  return true;
}

// Depth starts at 0, so a parameter and up to eight drivers behind it are read; a ninth driver
// makes the answer false. The same limit ends the recursion if drivers form a cycle.
bool ParamInDomain(const Param& p, int depth) {
  // Drivers chain through other parameters; the fuzz runs make them one
  // deep, but a deeper chain is only more to read.
  if (depth > 8) return false;
  // Stays false for a type the switch does not list, so an unknown parameter counts as outside the
  // domain. The casts rely on Type() naming the actual SParam instantiation.
  bool ok = false;
  switch (p.Type()) {
    case ParamType::kInt:
      ok = KeysInDomain(static_cast<const SParam<int>&>(p));
      break;
    case ParamType::kDouble:
      ok = KeysInDomain(static_cast<const SParam<double>&>(p));
      break;
    case ParamType::kVec3d:
      ok = KeysInDomain(static_cast<const SParam<Vec3d>&>(p));
      break;
    case ParamType::kString:
      ok = KeysInDomain(static_cast<const SParam<std::string>&>(p));
      break;
  }
  // A link without a source counts as no driver.
  if (ok && p.DriverLink != nullptr && p.DriverLink->Source != nullptr) {
    ok = ParamInDomain(*p.DriverLink->Source, depth + 1);
  }
  return ok;
}

// The vectors are listed by hand: a new MoverState vector that a step reads has to be added here,
// or large values in it would pass the gate.
bool MoverInDomain(const qv::mover::MoverState& m) {
  for (const Vec3d* v : {&m.pointsToTarget, &m.verticalTarget, &m.position, &m.pointsToOffset,
                         &m.pointsToLongLatHeight, &m.verticalOffset, &m.verticalLongLatHeight,
                         &m.relativeOffset, &m.relativeLongLatHeight, &m.pivot, &m.scale,
                         &m.effectiveScale, &m.baseScale, &m.lastEffectiveScale}) {
    if (!InDomain(*v)) return false;
  }
  return true;
}

bool ObjectInDomain(const Slot& s) {
  // Null entries are skipped here; CheckStructure is the one that reports them.
  for (int i = 0; i < s.params->Params.Count; ++i) {
    if (s.params->Params.Items[i] != nullptr && !ParamInDomain(*s.params->Params.Items[i], 0)) {
      return false;
    }
  }
  for (int i = 0; i < s.params->CurveHolders.Count; ++i) {
    Curve* curve = s.params->CurveHolders.Items[i]->GetCurve(1);
    for (const CurvePoint* p = curve->FirstPoint(); p != nullptr; p = p->Next) {
      for (double v : p->Values) {
        if (!InDomain(v)) return false;
      }
    }
  }
  const PreviewObject& o = *s.shown;
  if (!InDomain(o.ObjectMatrix) || !InDomain(o.InverseMatrix) || !InDomain(o.Pivot) ||
      !InDomain(o.PivotOrientation) || !InDomain(o.BBoxMin) || !InDomain(o.BBoxMax)) {
    return false;
  }
  // Each accessor returns null unless the slot has its kind, so at most one of these branches
  // applies and their order does not matter. Curves and plain objects fall through to true.
  if (const qv::mover::MoverState* m = s.moverState()) return MoverInDomain(*m);
  if (const qv::path::FollowerState* p = s.followerState()) {
    return InDomain(p->speedFactor) && InDomain(p->offsetValue);
  }
  if (const Camera* c = s.camera()) {
    return InDomain(c->Position) && InDomain(c->ViewDirection) && InDomain(c->Up) &&
           InDomain(c->FieldOfViewDegrees);
  }
  return true;
}

// A NaN length makes the comparison false, so a non-finite axis is rejected here. The frame check
// depends on that, because its `> 1e-12` tests are false for NaN.
bool IsUnit(const Vec3d& v) { return std::fabs(v.Length() - 1.0) <= 1e-12; }

}  // namespace

bool StateInDomain(const std::vector<Slot>& objects) {
  const Core& core = *globalCore;
  // The core's time and the current context's time are separate fields, so both are tested.
  if (!InDomain(core.PlanetRadius()) || !InDomain(core.SeaLevel()) || !InDomain(core.CurrentTime) ||
      !InDomain(core.CurrentContext->Time)) {
    return false;
  }
  for (const Mountain& m : core.Mountains()) {
    if (!InDomain(m.LongitudeDegrees) || !InDomain(m.LatitudeDegrees) ||
        !InDomain(m.HeightMetres) || !InDomain(m.WidthDegrees)) {
      return false;
    }
  }
  for (const Slot& s : objects) {
    if (!ObjectInDomain(s)) return false;
  }
  return true;
}

void CheckFiniteOutputs(const std::vector<Slot>& objects, const std::string& step) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Slot& s = objects[i];
    const std::string who = step + ": object " + std::to_string(i) + " (" + KindName(s.kind) + ") ";
    if (!IsFinite(s.shown->ObjectMatrix) || !IsFinite(s.shown->InverseMatrix)) {
      Violation(who + "has a non-finite matrix after finite inputs");
    }
    if (const Camera* c = s.camera()) {
      if (!IsFinite(c->Position) || !IsFinite(c->ViewDirection) || !IsFinite(c->Up)) {
        Violation(who + "has a non-finite pose after finite inputs");
      }
    }
    // A mover that was never placed has no frame yet (three zero axes).
    if (const qv::mover::MoverState* m = s.moverState();
        m != nullptr &&
        !(m->axisSide == Vec3d() && m->axisPointsTo == Vec3d() && m->axisVertical == Vec3d())) {
      // Only a frame with all three axes zero is skipped; with one or two zero axes it gets here
      // and fails the unit test.
      const Vec3d& x = m->axisSide;
      const Vec3d& y = m->axisPointsTo;
      const Vec3d& z = m->axisVertical;
      // Once the axes are unit and perpendicular, the triple product is close to +1 or -1, so its
      // sign alone gives the handedness. Axes (1,0,0), (0,1,0), (0,0,1) give 1 and pass; turning
      // the last into (0,0,-1) gives -1 and is a violation.
      if (!IsUnit(x) || !IsUnit(y) || !IsUnit(z) || std::fabs(x.Dot(y)) > 1e-12 ||
          std::fabs(y.Dot(z)) > 1e-12 || std::fabs(z.Dot(x)) > 1e-12 || x.Cross(y).Dot(z) < 0.0) {
        // Large enough for the longest text: nine numbers of at most 24 characters (216), 38 fixed
        // characters and the terminator make 255.
        char axes[256];
        std::snprintf(axes, sizeof axes,
                      "side (%.17g %.17g %.17g) points-to (%.17g %.17g %.17g) "
                      "vertical (%.17g %.17g %.17g)",
                      x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z);
        Violation(who + "frame is not right-handed orthonormal: " + axes);
      }
    }
  }
}

namespace {

template <typename T>
bool KeysOrdered(const SParam<T>& p) {
  const auto& keys = p.Keys();
  // A parameter must keep at least one key, so an empty list is a failure too.
  if (keys.empty()) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Tested separately because a lone key has no neighbour to be compared with, and its NaN time
    // would otherwise pass.
    if (std::isnan(keys[i].Time)) return false;
    // Equal times fail as well: for 0, 1, 1 the last pair gives !(1 < 1).
    if (i > 0 && !(keys[i - 1].Time < keys[i].Time)) return false;
  }
  return true;
}

bool ParamKeysOrdered(const Param& p) {
  switch (p.Type()) {
    case ParamType::kInt:
      return KeysOrdered(static_cast<const SParam<int>&>(p));
    case ParamType::kDouble:
      return KeysOrdered(static_cast<const SParam<double>&>(p));
    case ParamType::kVec3d:
      return KeysOrdered(static_cast<const SParam<Vec3d>&>(p));
    case ParamType::kString:
      return KeysOrdered(static_cast<const SParam<std::string>&>(p));
  }
  // A type outside the four cases is reported as a violation by the caller.
  return false;
}

// Compares addresses and does not dereference `other`, which may point to an object already
// destroyed.
bool KnownObject(const std::vector<Slot>& objects, const ParamObj* other) {
  for (const Slot& s : objects) {
    if (s.params == other) return true;
  }
  return other == globalCore->MainSceneObject || other == globalCore->OptionalSceneObject;
}

}  // namespace

void CheckStructure(const std::vector<Slot>& objects, const std::string& step) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Slot& s = objects[i];
    const std::string who = step + ": object " + std::to_string(i) + " (" + KindName(s.kind) + ") ";
    for (int k = 0; k < s.params->Params.Count; ++k) {
      const Param* p = s.params->Params.Items[k];
      // Violation does not return, so the dereference below is not reached with a null pointer.
      if (p == nullptr) Violation(who + "lost parameter " + std::to_string(k));
      if (!ParamKeysOrdered(*p)) {
        Violation(who + "parameter " + std::to_string(k) +
                  " has keys out of order, a NaN key time or no key");
      }
    }
    // A dependency is recorded at both ends, and a stale pointer could remain in either list, so
    // both are walked.
    for (const ParamObj* other : s.params->DependsOnList()) {
      if (!KnownObject(objects, other)) Violation(who + "depends on an object that is gone");
    }
    for (const ParamObj* other : s.params->Dependants()) {
      if (!KnownObject(objects, other)) Violation(who + "has a dependant that is gone");
    }
  }
}

void CheckSaveLoadRoundTrip(ObjectPool& pool, int index) {
  // The index is not range-checked; the caller must pass one below pool.Count().
  Slot& s = pool[index];
  MojoOutputStream first;
  if (s.object->Save(first) != 1 || first.Records().size() != 1) {
    Violation(std::string("a ") + KindName(s.kind) + " did not save exactly one record");
  }
  // The copy belongs to this function and not to the pool, so the check works on a full pool and
  // leaves its slots unchanged.
  std::unique_ptr<Plugged> fresh(Modules().Create(KindName(s.kind)));
  if (fresh == nullptr) Violation(std::string("no fresh ") + KindName(s.kind));
  MojoInputStream in(first.Records());
  if (fresh->Load(in) != 1) {
    Violation(std::string("a ") + KindName(s.kind) + " record does not load back: " + in.Error +
              "\n" +
              first.Records().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  MojoOutputStream second;
  // The return value is not tested; the text comparison below decides.
  fresh->Save(second);
  // Text parameters may hold any bytes; the comparison does not need UTF-8.
  constexpr auto kAnyBytes = nlohmann::json::error_handler_t::replace;
  // With nlohmann's default strict handler, dump() would throw on bytes that are not valid UTF-8.
  const std::string a = first.Records().dump(-1, ' ', false, kAnyBytes);
  const std::string b = second.Records().dump(-1, ' ', false, kAnyBytes);
  if (a != b) {
    Violation(std::string("a ") + KindName(s.kind) + " record changed in a save/load/save:\n" + a +
              "\n" + b);
  }
}

}  // namespace qv::fuzz
