// SPDX-License-Identifier: Apache-2.0
// QV_Path: the path follower, a preview object that travels along a QV_Nurbs curve.
//
// The follower refers to one curve object ("Path") of the sibling curve
// plug-in and moves its own preview object to the point at the distance
// travelled by the current scene time. The distance is the integral of the
// "Speed Profile" curve, read in metres per second, kilometres per hour or
// path lengths per second, either as a function of the position along the path
// (forward Euler over time) or as a function of time (Clenshaw-Curtis
// quadrature, whose error report is not looked at: a profile with a kink
// before the time, its last key included, drifts from the exact distance;
// distance.cc gives figures). Only the translation is set: orientation
// and scale are reset, the path's direction is not used.
//
// Parameters, by index: 0 "Position Offset" (double, profile units),
// 1 "Speed Unit" (the enumeration string of speedUnits), 2 "Time Offset"
// (double, seconds), 3 "Profile is time based?" (int, non-zero = yes).
// The host base owns the parameters, the reference arrays, the curve holder
// and the layout; the follower owns only speedUnits, its mirrors and its
// last results (FollowerState).
#pragma once

#include <cstdint>
#include <string>

#include "host/mojo/host_types.h"
#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"
#include "path/distance.h"
#include "path/follower_state.h"
#include "path/path_table.h"
#include "plug/plug_object.h"
#include "plug/reference_memo.h"

class QV_Nurbs;

class QV_Path : public QV_PlugObject, private qv::path::FollowerState {
 public:
  // Indices into the parameter list (path_table.h).
  static constexpr int kPositionOffsetParam = qv::path::IndexOf(qv::path::Role::kPositionOffset);
  static constexpr int kSpeedUnitParam = qv::path::IndexOf(qv::path::Role::kSpeedUnit);
  static constexpr int kTimeOffsetParam = qv::path::IndexOf(qv::path::Role::kTimeOffset);
  static constexpr int kTimeBasedParam = qv::path::IndexOf(qv::path::Role::kTimeBased);
  static constexpr int kParamCount = qv::path::kParamCount;
  // Indices into speedUnits, in the order the choices are appended.
  static constexpr int kMetresPerSecond = qv::path::kMetresPerSecond;
  static constexpr int kKilometresPerHour = qv::path::kKilometresPerHour;
  static constexpr int kPathLengthsPerSecond = qv::path::kPathLengthsPerSecond;
  // The type of the "Speed Profile" holder's curve.
  static constexpr int kProfileCurveType = qv::path::kProfileCurveType;

  // Builds the parameters, the "Path" reference, the "Speed Profile" curve
  // (constant 0.1 over 0 .. 1) and the control layout, and hands them to the
  // host base. Throws only what an allocation or a host call throws; what
  // was built is then destroyed again.
  QV_Path();
  ~QV_Path() override;

  uint32_t GetPlugId() override;
  int GetPlugType() override;
  std::string GetTypeName() override;
  // ParamObj::PostLoad(loaded) and nothing else; the next full Update
  // rebuilds the follower's own state.
  int PostLoad(TList<Plugged*>* loaded) override;
  // The motion along the path (path_motion.cc). `change`: the index of the
  // parameter that changed or an UpdateChange code (kUpdateQuiet notifies
  // only when something changed).
  void Update(int change, FunContext* ctx) override;
  // Appends the one accepted pair (25, 16), the curve plug-in's objects;
  // the list is not cleared and `index` is ignored.
  void ListAcceptedPlugs(int index, TList<PlugPair>& accepted) override;
  // A kDependReset about the referenced path drops pathCurve; then the
  // host's own handling runs with the same arguments.
  void HandleDependsOnMessage(DependMessage msg, void* object, FunContext* ctx) override;
  void HandleDependedOnByMessage(DependMessage msg, void* object, FunContext* ctx) override;
  // Passes `value` to the four parameters for any set > 0. Set 1 (written
  // before "Time Offset" existed) gets "Time Offset" 0.0 and answers 1; sets
  // 2 to 4 answer 1; anything else 0.
  int ParameterSetLoaded(int set, HostValue value) override;
  // Draws nothing.
  void WireOverlay(DrawingContext* dc) override;
  // Switches OpenGL lighting off unless the core suppresses overlays; draws nothing.
  void ShadeOverlay(DrawingContext* dc) override;
  // The vector is ignored: a full Update, then RefreshAppearance; returns 1.
  int SetPosition(Vec3d p, FunContext* ctx) override;
  // Sets PreviewColour to (0.3, 0.3, 0.8).
  void UpdateAppearance(int what, FunContext* ctx) override;
  // 0, the vectors untouched.
  int QueryVectorPair(int what, Vec3d* first, Vec3d* second) override;
  // Two zero vectors.
  VectorPair GetVectorPair(int what) override;

  // What the last evaluation left: mirrors, the unit's factor, the cached
  // curve and the last distance (follower_state.h). Read-only.
  QV_STATE_VIEW const qv::path::FollowerState& State() const { return *this; }

 private:
  // The steps of Update (path_motion.cc), in their order. `changed` is set
  // when a step finds something new, never cleared.
  // 1: pathCurve from the "Path" reference.
  void ResolvePath(bool& changed);
  // 3: the mirrors that `change` concerns (all for kUpdateEverything), in
  // the table's intake order; the unit's speed factor for "path_length/s"
  // is `pathLengthMetres`.
  void TakeIn(int change, double pathLengthMetres, FunContext* ctx, bool& changed);
  void TakeInSpeedUnit(double pathLengthMetres, FunContext* ctx, bool& changed);
  void TakeInPositionOffset(bool& changed);
  void TakeInTimeBased(bool& changed);
  // 4: the integrated value (profile units) at t seconds from the mirrors;
  // position mode continues the Euler sum of the evaluation before.
  double IntegratedValueAt(double t);
  // 5: the follower at the unclamped distance `d` (metres) along the valid
  // path, unless it stands there already or d is NaN.
  void PlaceAt(double d, double pathLengthMetres, bool& changed);

  qv::path::EulerSum eulerSum_;
  // The "Path" reference's object as last looked at (by address and host
  // serial), as a QV_Nurbs.
  qv::plug::ReferenceMemo<QV_Nurbs> pathReference_;
};

namespace qv::path {

// The state of `follower`, which must be a QV_Path (made by the module's
// factory), read through the host's type: for code outside the module,
// which has the host's type information but not the follower's.
QV_STATE_VIEW inline const FollowerState& StateOf(const PreviewObject& follower) {
  return static_cast<const QV_Path&>(follower).State();
}

}  // namespace qv::path
