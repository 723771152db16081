// SPDX-License-Identifier: Apache-2.0
// FollowerState: what a path follower keeps between evaluations, readable from outside through
// QV_Path::State.
//
// Mirrors hold the value last read from their parameter (their initial
// values are the table's); the rest is the unit's factor, the curve the
// "Path" reference was found to hold and the last placement's distance. The
// follower alone writes it.
//
// Uses path/path_table.h and host/mojoutil's EnumStringParser only.
#pragma once

#include "host/mojoutil/enum_string_parser.h"
#include "path/path_table.h"

class QV_Nurbs;

namespace qv::path {

// lastDistance before the follower has been placed on its curve: far
// beyond any path's length (metres), so the next evaluation places it.
inline constexpr double kNotPlaced = 1e50;

struct FollowerState {
  // The choice list behind "Speed Unit": "m/s", "km/h", "path_length/s".
  EnumStringParser speedUnits;
  // The selected unit as last read (kMetresPerSecond .. kPathLengthsPerSecond).
  int unitIndex = RowOf(IndexOf(Role::kSpeedUnit)).initial.choiceIndex;
  // The curve found in the "Path" reference; a cache, never owned.
  QV_Nurbs* pathCurve = nullptr;
  // Metres per profile unit: 1, 1/3.6, or the path length (metres) measured
  // when the unit was last refreshed.
  double speedFactor = 1.0;
  // Mirror of "Profile is time based?".
  bool timeBased = RowOf(IndexOf(Role::kTimeBased)).initial.intValue != 0;
  // Mirror of "Position Offset", profile units.
  double offsetValue = RowOf(IndexOf(Role::kPositionOffset)).initial.doubleValue;
  // The unclamped distance (metres) of the last placement; the large start
  // value makes the first evaluation place the follower, and is taken again
  // when the path becomes another curve.
  double lastDistance = kNotPlaced;
};

}  // namespace qv::path
