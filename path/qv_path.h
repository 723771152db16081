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
// path_motion.cc gives figures). Only the translation is set: orientation
// and scale are reset, the path's direction is not used.
//
// Parameters, by index: 0 "Position Offset" (double, profile units),
// 1 "Speed Unit" (the enumeration string of speedUnits), 2 "Time Offset"
// (double, seconds), 3 "Profile is time based?" (int, non-zero = yes).
// The host base owns the parameters, the reference arrays, the curve holder
// and the layout; the follower owns only speedUnits and its mirrors.
#pragma once

#include <cstdint>
#include <string>

#include "host/mojo/host_types.h"
#include "host/mojoutil/enum_string_parser.h"
#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"
#include "plug/plug_object.h"

class Curve;
class CurveHolder;
class QV_Nurbs;

class QV_Path : public QV_PlugObject {
 public:
  // Indices into the parameter list.
  static constexpr int kPositionOffsetParam = 0;
  static constexpr int kSpeedUnitParam = 1;
  static constexpr int kTimeOffsetParam = 2;
  static constexpr int kTimeBasedParam = 3;
  static constexpr int kParamCount = 4;
  // Indices into speedUnits, in the order the choices are appended.
  static constexpr int kMetresPerSecond = 0;
  static constexpr int kKilometresPerHour = 1;
  static constexpr int kPathLengthsPerSecond = 2;
  // The type of the "Speed Profile" holder's curve (the function curve).
  static constexpr int kProfileCurveType = 1;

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

  // The choice list behind "Speed Unit": "m/s", "km/h", "path_length/s".
  EnumStringParser speedUnits;
  // The selected unit as last read (kMetresPerSecond .. kPathLengthsPerSecond).
  int unitIndex = kPathLengthsPerSecond;
  // The curve found in the "Path" reference; a cache, never owned.
  QV_Nurbs* pathCurve = nullptr;
  // Metres per profile unit: 1, 1/3.6, or the path length (metres) measured
  // when the unit was last refreshed.
  double speedFactor = 1.0;
  // Mirror of "Profile is time based?".
  bool timeBased = false;
  // Mirror of "Position Offset", profile units.
  double offsetValue = 0.0;
  // The unclamped distance (metres) of the last placement; the large start
  // value makes the first evaluation place the follower.
  double lastDistance = 1e50;

 private:
  // Position mode's forward Euler sum as the last evaluation left it: x after
  // `steps` steps of length h from x(0) = offset, with the inputs it was
  // computed from (offset and h bit for bit, the profile curve's control
  // points; profiles of more points are never resumed). A later frame with
  // the same inputs continues from it instead of starting again at t = 0,
  // which gives the same bits: each step depends only on the one before.
  static constexpr int kMaxResumableProfilePoints = 32;
  struct EulerState {
    bool valid = false;
    double offset = 0.0;
    double step = 0.0;  // h, seconds
    std::int64_t steps = 0;
    double x = 0.0;
    const Curve* curve = nullptr;
    int pointCount = 0;
    double points[kMaxResumableProfilePoints][6] = {};
  };
  // x after `steps` Euler steps of length h from `offset` on `profile`,
  // from the saved state where it is one of these steps' predecessors.
  double EulerDistance(const CurveHolder& profile, double offset, double h, std::int64_t steps);
  // Whether the saved state was computed on the profile as it is now.
  bool StateMatchesProfile(const Curve* curve) const;
  EulerState euler_;
  // The "Path" reference as last looked at, and that pointer as a QV_Nurbs
  // (null when it is none).
  Plugged* seenReference_ = nullptr;
  QV_Nurbs* seenCurve_ = nullptr;
};
