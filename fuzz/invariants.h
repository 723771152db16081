// SPDX-License-Identifier: Apache-2.0
// What must hold after every step of a fuzz run; a violation aborts with a message so that the
// fuzzer reports the input.
//
// The finite-value invariant is conditional on a domain: with every number
// of the state (parameters and their keys and drivers, matrices, camera
// poses, curves, the planet, the clock, the objects' own mirrors) and of the
// step's arguments finite and within kDomainLimit in magnitude, no object's
// matrices and no camera pose may hold a NaN or an infinity after the step,
// and every mover's axes form a right-handed orthonormal frame. The limit
// leaves room for the products one step forms (an offset carried by a
// reference's matrix, a pivot by a scale, an editor scaling by a scale, a
// reference's inverse by a position: at most four factors, 1e120) and for
// their squares (1e240) below the largest double; beyond it the squared
// lengths of the placement overflow as the formulas are written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"

class Param;
class ParamObj;

namespace qv::fuzz {

class ObjectPool;
struct Slot;

inline constexpr double kDomainLimit = 1e30;

// Prints "fuzz invariant violated: <what>" and aborts.
[[noreturn]] void Violation(const std::string& what);

// Runs one scene-file input: the clock at 0 before, an exception that leaves
// `run` a violation ("an exception left <leaves>"), and the clock and the
// planet back to their defaults after, so every input starts alike.
void RunSceneInput(const std::string& leaves, const std::function<void()>& run);

bool InDomain(double v);
bool InDomain(const Vec3d& v);
bool InDomain(const Matrix& m);
bool IsFinite(const Vec3d& v);
bool IsFinite(const Matrix& m);

// Every number the next step can read, as the file comment lists them.
bool StateInDomain(const std::vector<Slot>& objects);

// After a step that started in the domain: finite matrices and poses,
// orthonormal mover frames. `step` names the step in the message.
void CheckFiniteOutputs(const std::vector<Slot>& objects, const std::string& step);

// After every step: key times strictly increasing and never NaN, and every
// dependency of every object is one of `objects` or a scene-wide object of
// the core (no dependency outlives its object).
void CheckStructure(const std::vector<Slot>& objects, const std::string& step);

// Save, then Load into a fresh object of the same type, then Save again:
// both records must be the same text (the record keeps everything).
void CheckSaveLoadRoundTrip(ObjectPool& pool, int index);

}  // namespace qv::fuzz
