// SPDX-License-Identifier: Apache-2.0
// The mover's parameter table: each parameter once, and everything that follows from the list.
//
// A row says where a parameter sits in the list (index), which reference it
// belongs to (group), how the host shows it (label, control, options,
// range), what it starts as, which stored parameter sets hold it, where it
// comes in the control layout and in the full intake, and what the
// evaluation does with it (role). The creation, the indices the code names,
// the layout, the intake order, the parameter-set sizes and the lookups the
// evaluation makes by index all derive from kParams below and are checked
// by the static_asserts at its end. Adding a parameter is one row: the
// layout and intake keys are spaced by 10, so that a new row takes a key
// between two others without renumbering them.
//
// Uses plug/param_table.h and host/mojo's LayoutEntry only.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

#include "host/mojo/host_types.h"
#include "host/mojoutil/vec3d.h"
#include "plug/param_table.h"

namespace qv::mover {

// The four references, by their index in ObjectRefs. A parameter's group
// is the reference whose frame it is measured in (or that it configures):
// "Object" holds the mover's own scale and pivot.
inline constexpr int kObjectGroup = 0;
inline constexpr int kPointsToGroup = 1;
inline constexpr int kVerticalGroup = 2;
inline constexpr int kRelativeGroup = 3;
inline constexpr int kGroupCount = 4;

inline constexpr const char* kReferenceNames[kGroupCount] = {
    "Object", "Points to", "Vertical above", "Position relative to"};

// What the evaluation does with a parameter when it is taken in.
enum class Role {
  kNone,           // shown and stored only; no step of the evaluation reads it
  kOpposite,       // the group's "Opposite?" flag, mirrored
  kPrimary,        // "Is Primary Direction?", mirrored
  kSeaLevel,       // the group's "Use Sea Level?" (the triple's height surface)
  kOffset,         // the group's "Offset", a point in the reference's frame
  kLongLatHeight,  // the group's "Long / Lat / Height", the same point
  kPivot,          // mirrored vector
  kScale,          // mirrored vector, written back by the editor's scaling
  kZeroOffset,     // the push button; its value is never read
};

using Row = plug::ParamRow<Role>;

// The editor limits of every vector parameter but "Scale"; wide enough to
// hold any scene coordinate, and no value is clamped to them.
inline constexpr plug::ParamRange kWideRange{.set = true, .low = -1e50, .high = 1e50};

// An integer parameter (check box or push button): OptionA 0, nothing else set.
constexpr Row IntRow(Row row) {
  row.type = ParamType::kInt;
  row.optionA = 0;
  return row;
}

// A vector parameter: OptionA 1, the type's own control, OptionB 1, OptionC 0.
constexpr Row VectorRow(Row row) {
  row.type = ParamType::kVec3d;
  row.optionA = 1;
  row.widget = plug::WidgetKind::kOfType;
  row.optionB = 1;
  row.optionC = 0;
  row.setOptionsBC = true;
  return row;
}

using plug::InitialInt;
using plug::InitialVec;
using plug::WidgetKind;

// In creation order. Set 1 is the older stored list of ten, set 2 the
// current one.
inline constexpr auto kParams = std::to_array<Row>({
    IntRow({.index = 0,
            .group = kPointsToGroup,
            .label = "Opposite?",
            .initial = InitialInt(0),
            .widget = WidgetKind::kCheckBox,
            .firstSet = 1,
            .layoutPosition = 20,
            .intakePosition = 0,
            .role = Role::kOpposite}),
    VectorRow({.index = 1,
               .group = kPointsToGroup,
               .label = "Offset",
               .range = kWideRange,
               .firstSet = 1,
               .layoutPosition = 30,
               .intakePosition = 50,
               .role = Role::kOffset}),
    IntRow({.index = 2,
            .group = kVerticalGroup,
            .label = "Opposite?",
            .initial = InitialInt(1),
            .widget = WidgetKind::kCheckBox,
            .firstSet = 1,
            .layoutPosition = 70,
            .intakePosition = 10,
            .role = Role::kOpposite}),
    VectorRow({.index = 3,
               .group = kVerticalGroup,
               .label = "Offset",
               .range = kWideRange,
               .firstSet = 1,
               .layoutPosition = 80,
               .intakePosition = 60,
               .role = Role::kOffset}),
    IntRow({.index = 4,
            .group = kRelativeGroup,
            .label = "Zero Offset!",
            .initial = InitialInt(0),
            .widget = WidgetKind::kPushButton,
            .firstSet = 1,
            .layoutPosition = 110,
            .role = Role::kZeroOffset}),
    VectorRow({.index = 5,
               .group = kRelativeGroup,
               .label = "Offset",
               .range = kWideRange,
               .firstSet = 1,
               .layoutPosition = 120,
               .intakePosition = 70,
               .role = Role::kOffset}),
    IntRow({.index = 6,
            .group = kVerticalGroup,
            .label = "Is Primary Direction?",
            .initial = InitialInt(1),
            .widget = WidgetKind::kCheckBox,
            .firstSet = 1,
            .layoutPosition = 60,
            .intakePosition = 110,
            .role = Role::kPrimary}),
    VectorRow({.index = 7,
               .group = kObjectGroup,
               .label = "Pivot",
               .range = kWideRange,
               .firstSet = 1,
               .layoutPosition = 10,
               .intakePosition = 120,
               .role = Role::kPivot}),
    IntRow({.index = 8,
            .group = kRelativeGroup,
            .label = "Use Sea Level?",
            .initial = InitialInt(0),
            .widget = WidgetKind::kCheckBox,
            .firstSet = 1,
            .layoutPosition = 140,
            .intakePosition = 40,
            .role = Role::kSeaLevel}),
    VectorRow({.index = 9,
               .group = kObjectGroup,
               .label = "Scale",
               .initial = InitialVec(Vec3d(1.0, 1.0, 1.0)),
               .firstSet = 1,
               .layoutPosition = 0,
               .intakePosition = 130,
               .role = Role::kScale}),
    IntRow({.index = 10,
            .group = kVerticalGroup,
            .label = "Use Sea Level?",
            .initial = InitialInt(0),
            .widget = WidgetKind::kCheckBox,
            .firstSet = 2,
            .layoutPosition = 100,
            .intakePosition = 30,
            .role = Role::kSeaLevel}),
    IntRow({.index = 11,
            .group = kPointsToGroup,
            .label = "Use Sea Level?",
            .initial = InitialInt(0),
            .widget = WidgetKind::kCheckBox,
            .firstSet = 2,
            .layoutPosition = 50,
            .intakePosition = 20,
            .role = Role::kSeaLevel}),
    VectorRow({.index = 14,
               .group = kPointsToGroup,
               .label = "Long / Lat / Height",
               .range = kWideRange,
               .firstSet = 2,
               .layoutPosition = 40,
               .intakePosition = 80,
               .role = Role::kLongLatHeight}),
    VectorRow({.index = 13,
               .group = kVerticalGroup,
               .label = "Long / Lat / Height",
               .range = kWideRange,
               .firstSet = 2,
               .layoutPosition = 90,
               .intakePosition = 90,
               .role = Role::kLongLatHeight}),
    VectorRow({.index = 12,
               .group = kRelativeGroup,
               .label = "Long / Lat / Height",
               .range = kWideRange,
               .firstSet = 2,
               .layoutPosition = 130,
               .intakePosition = 100,
               .role = Role::kLongLatHeight}),
});

// --- Derived ----------------------------------------------------------------

inline constexpr int kParamCount = static_cast<int>(kParams.size());

// The index of the parameter labelled `label` in group `group`; not a
// constant expression (so a compile error) when the table has none.
consteval int ParamIndex(int group, std::string_view label) {
  for (const Row& row : kParams) {
    if (row.group == group && std::string_view(row.label) == label) return row.index;
  }
  throw "no such parameter in the mover's table";
}

// The row of parameter `index`, for lookups by index at run time.
inline constexpr std::array<Row, kParams.size()> kRowsByIndex = [] {
  std::array<Row, kParams.size()> rows{};
  for (const Row& row : kParams) rows[row.index] = row;
  return rows;
}();

// The parameter of `role` in `group`, or -1.
constexpr int ParamOfRole(int group, Role role) {
  for (const Row& row : kParams) {
    if (row.group == group && row.role == role) return row.index;
  }
  return -1;
}

// The full intake's order.
inline constexpr auto kFullIntakeOrder = plug::IndicesInOrder<static_cast<std::size_t>(
    plug::ListedCount(kParams, &Row::intakePosition))>(kParams, &Row::intakePosition);

// Parameters of set 1, and of set 2 (every parameter).
inline constexpr int kSetOneSize = plug::SetSize(kParams, 1);
inline constexpr int kSetTwoSize = plug::SetSize(kParams, 2);

// The control layout: the opening entry, then per group a break after the
// one before (numbered by that group), the group's reference and its
// parameters in layout order.
inline constexpr std::size_t kLayoutSize = 1 + kGroupCount + (kGroupCount - 1) + kParams.size();
inline constexpr std::array<LayoutEntry, kLayoutSize> kLayout = [] {
  constexpr auto order = plug::IndicesInOrder<kParams.size()>(kParams, &Row::layoutPosition);
  std::array<LayoutEntry, kLayoutSize> layout{};
  std::size_t n = 0;
  layout[n++] = plug::Layout(plug::LayoutKind::kOpening, 0);
  for (int group = 0; group < kGroupCount; ++group) {
    if (group > 0) layout[n++] = plug::Layout(plug::LayoutKind::kGroupBreak, group - 1);
    layout[n++] = plug::Layout(plug::LayoutKind::kReference, group);
    for (int index : order) {
      if (kRowsByIndex[index].group == group) {
        layout[n++] = plug::Layout(plug::LayoutKind::kParameter, index);
      }
    }
  }
  return layout;
}();

// --- Checks -----------------------------------------------------------------

static_assert(plug::TableChecks<kParams>::kCount == kParamCount, "the table lists every parameter");
static_assert(plug::RowsAreConsistent(kParams), "each row's control, range and type agree");
static_assert(plug::KeysAreDistinct(kParams, &Row::intakePosition),
              "no two parameters share a place in the intake");
static_assert(plug::SetsAreLeadingIndices(kParams),
              "the parameters a set adds follow those of the sets before it");
static_assert(kSetOneSize <= kSetTwoSize && kSetTwoSize == kParamCount,
              "set 2 is the current list, every parameter");

// Every row belongs to a group, and the layout lists a group's parameters
// together (so that its order is the layout positions' order).
constexpr bool GroupsAreValidAndContiguous() {
  const auto order = plug::IndicesInOrder<kParams.size()>(kParams, &Row::layoutPosition);
  int last = 0;
  for (int index : order) {
    const int group = kRowsByIndex[index].group;
    if (group < 0 || group >= kGroupCount || group < last) return false;
    last = group;
  }
  return true;
}
static_assert(GroupsAreValidAndContiguous(), "groups are 0..3, laid out in order");

// Each group of the three references with a point has exactly one Offset,
// Long / Lat / Height and Use Sea Level?; the full intake lists exactly the
// parameters whose value a step reads (every role but kNone and the push
// button's).
constexpr bool GroupsAreComplete() {
  for (int group = kPointsToGroup; group <= kRelativeGroup; ++group) {
    for (Role role : {Role::kOffset, Role::kLongLatHeight, Role::kSeaLevel}) {
      int count = 0;
      for (const Row& row : kParams) {
        if (row.group == group && row.role == role) {
          ++count;
        }
      }
      if (count != 1) return false;
    }
  }
  for (const Row& row : kParams) {
    const bool read = row.role != Role::kNone && row.role != Role::kZeroOffset;
    if ((row.intakePosition != plug::kNotListed) != read) return false;
  }
  return true;
}
static_assert(GroupsAreComplete(), "each point group complete, the intake what is read");

// The full intake takes every flag and sea-level choice before the first
// offset (an offset's triple uses its group's choice), and each group's
// offset before its triple.
constexpr bool IntakeOrderHolds() {
  int firstVector = std::numeric_limits<int>::max();
  int lastChoice = -1;
  for (const Row& row : kParams) {
    if (row.intakePosition == plug::kNotListed) continue;
    if (row.type == ParamType::kVec3d && row.intakePosition < firstVector) {
      firstVector = row.intakePosition;
    }
    if (row.role == Role::kSeaLevel && row.intakePosition > lastChoice) {
      lastChoice = row.intakePosition;
    }
  }
  if (lastChoice > firstVector) return false;
  for (int group = kPointsToGroup; group <= kRelativeGroup; ++group) {
    if (kRowsByIndex[ParamOfRole(group, Role::kOffset)].intakePosition >
        kRowsByIndex[ParamOfRole(group, Role::kLongLatHeight)].intakePosition) {
      return false;
    }
  }
  return true;
}
static_assert(IntakeOrderHolds(), "choices before offsets, each offset before its triple");

}  // namespace qv::mover
