// SPDX-License-Identifier: Apache-2.0
// The path follower's parameter table: its four parameters once, and what follows from them.
//
// A row says where a parameter sits in the list, how the host shows it, what
// it starts as, where it comes among the layout's parameter entries and in
// the intake, and which of the follower's mirrors it feeds (role). The
// follower's creation, its parameter indices, its layout, its initial
// mirrors and which change code re-reads which mirror derive from kParams
// and are checked by the static_asserts at its end.
//
// Uses plug/param_table.h and host/mojo's LayoutEntry only.
#pragma once

#include <array>

#include "host/mojo/host_types.h"
#include "plug/param_table.h"

namespace qv::path {

// What the evaluation does with a parameter: the mirror a change of it
// re-reads ("Time Offset" has none: it is read fresh in every evaluation).
enum class Role {
  kPositionOffset,  // offsetValue, profile units
  kSpeedUnit,       // unitIndex and speedFactor
  kTimeOffset,      // no mirror, seconds
  kTimeBased,       // timeBased
};

using Row = plug::ParamRow<Role>;

// The choices of "Speed Unit", by unit index.
inline constexpr int kMetresPerSecond = 0;
inline constexpr int kKilometresPerHour = 1;
inline constexpr int kPathLengthsPerSecond = 2;
inline constexpr const char* kSpeedUnitChoices[] = {"m/s", "km/h", "path_length/s"};

using plug::InitialChoice;
using plug::InitialDouble;
using plug::InitialInt;
using plug::kNotListed;
using plug::WidgetKind;

// In creation order. OptionA is 0 on all four and no range is set: each
// keeps its type's extremes. The intake re-reads, in its order, the unit
// (whose factor for "path_length/s" is the path's length), the offset and
// the mode.
inline constexpr auto kParams = std::to_array<Row>({
    {.index = 0,
     .label = "Position Offset",
     .type = ParamType::kDouble,
     .initial = InitialDouble(0.0),
     .widget = WidgetKind::kDefault,
     .layoutPosition = 2,
     .intakePosition = 1,
     .role = Role::kPositionOffset},
    {.index = 1,
     .label = "Speed Unit",
     .type = ParamType::kString,
     .initial = InitialChoice(kPathLengthsPerSecond),
     .widget = WidgetKind::kChoiceList,
     .layoutPosition = 1,
     .intakePosition = 0,
     .choices = kSpeedUnitChoices,
     .role = Role::kSpeedUnit},
    {.index = 2,
     .label = "Time Offset",
     .type = ParamType::kDouble,
     .initial = InitialDouble(0.0),
     .widget = WidgetKind::kDefault,
     .layoutPosition = 0,
     .intakePosition = kNotListed,
     .role = Role::kTimeOffset},
    {.index = 3,
     .label = "Profile is time based?",
     .type = ParamType::kInt,
     .initial = InitialInt(0),
     .widget = WidgetKind::kCheckBox,
     .layoutPosition = 3,
     .intakePosition = 2,
     .role = Role::kTimeBased},
});

// --- Derived ----------------------------------------------------------------

inline constexpr int kParamCount = static_cast<int>(kParams.size());

// The parameter of `role`; not a constant expression (so a compile error)
// when the table has none.
consteval int IndexOf(Role role) {
  for (const Row& row : kParams) {
    if (row.role == role) return row.index;
  }
  throw "no parameter of that role in the follower's table";
}

// The row of parameter `index`.
constexpr const Row& RowOf(int index) { return plug::RowOf(kParams, index); }

// The parameters that a change re-reads, in the order they are re-read,
// each with its role.
struct IntakeStep {
  int index;
  Role role;
};
inline constexpr int kIntakeCount = plug::ListedCount(kParams, &Row::intakePosition);
inline constexpr std::array<IntakeStep, kIntakeCount> kIntake = [] {
  std::array<IntakeStep, kIntakeCount> steps{};
  const auto order = plug::IndicesInOrder<kIntakeCount>(kParams, &Row::intakePosition);
  for (int i = 0; i < kIntakeCount; ++i) steps[i] = {order[i], RowOf(order[i]).role};
  return steps;
}();

// The control layout: the opening entry, then the parameters in their
// layout order with the "Speed Profile" curve before the last one, then the
// "Path" reference.
inline constexpr auto kLayoutParams =
    plug::IndicesInOrder<kParamCount>(kParams, &Row::layoutPosition);
inline constexpr LayoutEntry kLayout[] = {
    plug::Layout(plug::LayoutKind::kOpening, 0),
    plug::Layout(plug::LayoutKind::kParameter, kLayoutParams[0]),
    plug::Layout(plug::LayoutKind::kParameter, kLayoutParams[1]),
    plug::Layout(plug::LayoutKind::kParameter, kLayoutParams[2]),
    plug::Layout(plug::LayoutKind::kCurve, 0),  // the "Speed Profile" holder
    plug::Layout(plug::LayoutKind::kParameter, kLayoutParams[3]),
    plug::Layout(plug::LayoutKind::kReference, 0),  // the "Path" reference
};
static_assert(std::size(kLayout) == 3 + kParamCount, "the layout shows every parameter once");

static_assert(plug::TableChecks<kParams>::kCount == kParamCount, "the table lists every parameter");
static_assert(plug::RowsAreConsistent(kParams), "rows agree with their types");
static_assert(plug::PositionsArePermutation(kParams, &Row::layoutPosition) &&
                  plug::ListedCount(kParams, &Row::layoutPosition) == kParamCount,
              "every parameter is laid out once");
static_assert(plug::PositionsArePermutation(kParams, &Row::intakePosition),
              "the intake takes each parameter once");
static_assert(RowOf(IndexOf(Role::kTimeOffset)).intakePosition == kNotListed,
              "\"Time Offset\" has no mirror to re-read");
static_assert(std::size(kSpeedUnitChoices) == 3 &&
                  RowOf(IndexOf(Role::kSpeedUnit)).choices.size() == 3,
              "three speed units: m/s, km/h, path_length/s");

}  // namespace qv::path
