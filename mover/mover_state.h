// SPDX-License-Identifier: Apache-2.0
// MoverState: what a mover keeps between evaluations, readable from outside through
// QV_Mover::State.
//
// Mirrors hold the value last read from their parameter (their initial
// values are the table's); the rest is what the last placement computed
// and the references it cached. The mover alone writes it.
//
// Uses mover/mover_table.h and host/mojoutil's Vec3d only.
#pragma once

#include "host/mojoutil/vec3d.h"
#include "mover/mover_table.h"

class Camera;
class Object;

namespace qv::mover {

// Which surface the height of a "Long / Lat / Height" triple is measured
// from when no "Position relative to" reference is cached: the ground under
// the point, or the sea ("Use Sea Level?" set).
enum class HeightSurface { kGround, kSeaLevel };

constexpr HeightSurface SurfaceOf(bool useSeaLevel) {
  return useSeaLevel ? HeightSurface::kSeaLevel : HeightSurface::kGround;
}

constexpr bool InitialFlag(int index) { return kRowsByIndex[index].initial.intValue != 0; }
constexpr Vec3d InitialVector(int index) { return kRowsByIndex[index].initial.vecValue; }

struct MoverState {
  bool pointsToOpposite = InitialFlag(ParamOfRole(kPointsToGroup, Role::kOpposite));
  bool verticalOpposite = InitialFlag(ParamOfRole(kVerticalGroup, Role::kOpposite));
  bool verticalIsPrimary = InitialFlag(ParamOfRole(kVerticalGroup, Role::kPrimary));
  bool objectIsCamera = false;  // "Object" is a host Camera
  bool pointsToUseSeaLevel = InitialFlag(ParamOfRole(kPointsToGroup, Role::kSeaLevel));
  bool verticalUseSeaLevel = InitialFlag(ParamOfRole(kVerticalGroup, Role::kSeaLevel));
  bool relativeUseSeaLevel = InitialFlag(ParamOfRole(kRelativeGroup, Role::kSeaLevel));
  // True from construction until the first PostLoad has finished, and
  // again from a Load that took a record until the PostLoad after it. While
  // true the placement keeps the Position relative to "Offset" as it stands
  // when the reference is taken up or cleared (instead of keeping the world
  // position): loaded, or typed into a mover made new, it is measured in the
  // frame the mover is given. "Scale" is not written back between a Load and
  // its PostLoad (QV_Mover::recordLoading_).
  bool loading = true;
  // World points of the last placement.
  Vec3d pointsToTarget;  // what axisPointsTo aims at
  Vec3d verticalTarget;  // what sets axisVertical
  Vec3d position;        // the mover's own position
  // Each group's "Offset" (in its reference's frame) and "Long / Lat / Height".
  Vec3d pointsToOffset = InitialVector(ParamOfRole(kPointsToGroup, Role::kOffset));
  Vec3d pointsToLongLatHeight = InitialVector(ParamOfRole(kPointsToGroup, Role::kLongLatHeight));
  Vec3d verticalOffset = InitialVector(ParamOfRole(kVerticalGroup, Role::kOffset));
  Vec3d verticalLongLatHeight = InitialVector(ParamOfRole(kVerticalGroup, Role::kLongLatHeight));
  Vec3d relativeOffset = InitialVector(ParamOfRole(kRelativeGroup, Role::kOffset));
  Vec3d relativeLongLatHeight = InitialVector(ParamOfRole(kRelativeGroup, Role::kLongLatHeight));
  // "Pivot": the local point put on `position`.
  Vec3d pivot = InitialVector(ParamOfRole(kObjectGroup, Role::kPivot));
  // Unit axes of the last placement; (axisSide, axisPointsTo, axisVertical)
  // is right-handed.
  Vec3d axisPointsTo;
  Vec3d axisVertical;
  Vec3d axisSide;
  Vec3d scale = InitialVector(ParamOfRole(kObjectGroup, Role::kScale));  // "Scale"
  Vec3d effectiveScale = scale;                                          // scale * baseScale
  Vec3d baseScale{1.0, 1.0, 1.0};             // editor scaling in progress
  Vec3d lastEffectiveScale = effectiveScale;  // last written to "Scale"
  // Cached references, never owned.
  Object* objectRef = nullptr;
  Camera* objectCamera = nullptr;  // objectRef as a Camera, or null
  Object* pointsToRef = nullptr;
  Object* verticalRef = nullptr;
  Object* relativeRef = nullptr;
};

}  // namespace qv::mover
