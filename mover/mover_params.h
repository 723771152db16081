// SPDX-License-Identifier: Apache-2.0
// Typed access to the mover's parameters and the table of its three point groups.
//
// Internal to the mover's sources; uses mover_state.h, mover_table.h and
// host/mojo's parameters (through the host base that holds them, so that
// qv_mover.h, which uses this header, stays above it).
#pragma once

#include <array>
#include <cassert>

#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojoutil/vec3d.h"
#include "mover/mover_state.h"
#include "mover/mover_table.h"

namespace qv::mover {

// One of the three groups whose "Offset" and "Long / Lat / Height" describe
// the same point, measured in the frame of the group's reference; the
// parameters are the table's, the mirrors MoverState's.
struct Group {
  int refIndex;
  int offsetParam;
  int longLatHeightParam;
  int seaLevelParam;
  Vec3d MoverState::*offset;         // mirror of offsetParam
  Vec3d MoverState::*longLatHeight;  // mirror of longLatHeightParam
  bool MoverState::*useSeaLevel;     // mirror of seaLevelParam
};

constexpr Group MakeGroup(int group, Vec3d MoverState::*offset, Vec3d MoverState::*longLatHeight,
                          bool MoverState::*useSeaLevel) {
  return Group{group,
               ParamOfRole(group, Role::kOffset),
               ParamOfRole(group, Role::kLongLatHeight),
               ParamOfRole(group, Role::kSeaLevel),
               offset,
               longLatHeight,
               useSeaLevel};
}

// The three point groups, in the order of their references (kPointsToGroup
// .. kRelativeGroup): what is done to each group's point is written once,
// over this table.
inline constexpr std::array<Group, 3> kPointGroups = {
    MakeGroup(kPointsToGroup, &MoverState::pointsToOffset, &MoverState::pointsToLongLatHeight,
              &MoverState::pointsToUseSeaLevel),
    MakeGroup(kVerticalGroup, &MoverState::verticalOffset, &MoverState::verticalLongLatHeight,
              &MoverState::verticalUseSeaLevel),
    MakeGroup(kRelativeGroup, &MoverState::relativeOffset, &MoverState::relativeLongLatHeight,
              &MoverState::relativeUseSeaLevel)};

// The point group of reference `refIndex`, which must be one of
// kPointsToGroup .. kRelativeGroup (the groups of the table's rows whose
// role is a point's).
constexpr const Group& GroupOf(int refIndex) {
  return kPointGroups[static_cast<std::size_t>(refIndex - kPointsToGroup)];
}

static_assert(GroupOf(kPointsToGroup).refIndex == kPointsToGroup &&
                  GroupOf(kVerticalGroup).refIndex == kVerticalGroup &&
                  GroupOf(kRelativeGroup).refIndex == kRelativeGroup,
              "kPointGroups is in the order of the references");

// The mover's parameters, typed. `mover` is a QV_Mover, taken as the host
// base that holds its parameters.
inline SParam<int>& IntParam(ParamObj& mover, int index) {
  Param* p = mover.Params.Items[index];
  assert(p != nullptr && p->Type() == ParamType::kInt && "mover parameter holds an int");
  return *static_cast<SParam<int>*>(p);
}
inline const SParam<int>& IntParam(const ParamObj& mover, int index) {
  const Param* p = mover.Params.Items[index];
  assert(p != nullptr && p->Type() == ParamType::kInt && "mover parameter holds an int");
  return *static_cast<const SParam<int>*>(p);
}
inline SParam<Vec3d>& VecParam(ParamObj& mover, int index) {
  Param* p = mover.Params.Items[index];
  assert(p != nullptr && p->Type() == ParamType::kVec3d && "mover parameter holds a Vec3d");
  return *static_cast<SParam<Vec3d>*>(p);
}

inline bool IsDriven(const ParamObj& mover, int index) {
  return mover.Params.Items[index]->DriverLink != nullptr;
}

// Vector parameter `index` (an "Offset" or a "Long / Lat / Height", vectors
// by the table's rows) is animated by keys of its own (more than one).
inline bool IsAnimated(const ParamObj& mover, int index) {
  return static_cast<const SParam<Vec3d>*>(mover.Params.Items[index])->Keys().size() > 1;
}

// Group g's "Long / Lat / Height" is animated by keys of its own beside an
// "Offset" that is neither driven nor animated: the host interpolates the
// triple (so a path between two keys keeps its height over the planet,
// where interpolated offsets cut chords through it), and the triple is the
// master of the pair, as a driven one is (TripleLeads).
inline bool TripleLeadsByItsKeys(const ParamObj& mover, const Group& g) {
  // The triple's key count first: with one key (as a rule) nothing else is read.
  return IsAnimated(mover, g.longLatHeightParam) && !IsDriven(mover, g.longLatHeightParam) &&
         !IsDriven(mover, g.offsetParam) && !IsAnimated(mover, g.offsetParam);
}

// Group g's point comes from its "Long / Lat / Height", driven or animated
// by its keys (above): the evaluation reads the triple, derives the offset
// from it and never writes the triple.
inline bool TripleLeads(const ParamObj& mover, const Group& g) {
  return IsDriven(mover, g.longLatHeightParam) || TripleLeadsByItsKeys(mover, g);
}

}  // namespace qv::mover
