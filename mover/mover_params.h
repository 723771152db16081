// Typed access to the mover's parameters and the table of its three parameter groups.
#pragma once

#include <cassert>

#include "host/mojo/param.h"
#include "host/mojoutil/vec3d.h"
#include "mover/qv_mover.h"

namespace qv_mover {

// One of the three groups whose "Offset" and "Long / Lat / Height" describe
// the same point, measured in the frame of the group's reference.
struct Group {
  int refIndex;
  int offsetParam;
  int longLatHeightParam;
  int seaLevelParam;
  Vec3d QV_Mover::*offset;         // mirror of offsetParam
  Vec3d QV_Mover::*longLatHeight;  // mirror of longLatHeightParam
  bool QV_Mover::*useSeaLevel;     // mirror of seaLevelParam
};

inline constexpr Group kPointsToGroup{QV_Mover::kPointsToRef,
                                      QV_Mover::kPointsToOffsetParam,
                                      QV_Mover::kPointsToLongLatHeightParam,
                                      QV_Mover::kPointsToSeaLevelParam,
                                      &QV_Mover::pointsToOffset,
                                      &QV_Mover::pointsToLongLatHeight,
                                      &QV_Mover::pointsToUseSeaLevel};
inline constexpr Group kVerticalGroup{QV_Mover::kVerticalRef,
                                      QV_Mover::kVerticalOffsetParam,
                                      QV_Mover::kVerticalLongLatHeightParam,
                                      QV_Mover::kVerticalSeaLevelParam,
                                      &QV_Mover::verticalOffset,
                                      &QV_Mover::verticalLongLatHeight,
                                      &QV_Mover::verticalUseSeaLevel};
inline constexpr Group kRelativeGroup{QV_Mover::kRelativeRef,
                                      QV_Mover::kRelativeOffsetParam,
                                      QV_Mover::kRelativeLongLatHeightParam,
                                      QV_Mover::kRelativeSeaLevelParam,
                                      &QV_Mover::relativeOffset,
                                      &QV_Mover::relativeLongLatHeight,
                                      &QV_Mover::relativeUseSeaLevel};

inline SParam<int>& IntParam(QV_Mover& mover, int index) {
  Param* p = mover.Params.Items[index];
  assert(p != nullptr && p->Type() == ParamType::kInt && "mover parameter holds an int");
  return *static_cast<SParam<int>*>(p);
}
inline const SParam<int>& IntParam(const QV_Mover& mover, int index) {
  const Param* p = mover.Params.Items[index];
  assert(p != nullptr && p->Type() == ParamType::kInt && "mover parameter holds an int");
  return *static_cast<const SParam<int>*>(p);
}
inline SParam<Vec3d>& VecParam(QV_Mover& mover, int index) {
  Param* p = mover.Params.Items[index];
  assert(p != nullptr && p->Type() == ParamType::kVec3d && "mover parameter holds a Vec3d");
  return *static_cast<SParam<Vec3d>*>(p);
}

inline bool IsDriven(const QV_Mover& mover, int index) {
  return mover.Params.Items[index]->DriverLink != nullptr;
}

}  // namespace qv_mover
