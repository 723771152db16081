// SPDX-License-Identifier: Apache-2.0
// A plug object's parameter table: one constexpr row per parameter, and what derives from it.
//
// An object kind writes its parameters once, as a constexpr array of
// ParamRow in creation order; its indices, its controls, its layout, the
// order of its full intake and the sizes of its parameter sets follow from
// that array through the helpers below, which are constexpr so that the
// object can check its table with static_assert. CreateParam builds one
// host parameter from its row at run time.
//
// Uses host/mojo (Param, SParam, ParamObj) and the standard library only.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <type_traits>

#include "host/mojo/host_types.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojoutil/vec3d.h"

namespace qv::plug {

// The control a parameter shows: the host's Param::WidgetKind codes.
enum class WidgetKind : int {
  kCheckBox = 3,
  kChoiceList = 8,
  kDefault = 11,
  kPushButton = 12,
  // No host code: the created parameter's own GetDefaultWidgetKind(),
  // copied in after creation.
  kOfType = -1,
};

constexpr int WidgetCode(WidgetKind kind) { return static_cast<int>(kind); }

// The kinds of a control layout's entries (the host's LayoutEntry::Kind);
// the entry's Index is a parameter, curve holder, reference or group number.
enum class LayoutKind : int {
  kOpening = 0,
  kParameter = 1,
  kCurve = 2,
  kReference = 4,
  kGroupBreak = 5,
};

constexpr LayoutEntry Layout(LayoutKind kind, int index) {
  return LayoutEntry{static_cast<int>(kind), index};
}

// Editor limits handed to Param::SetRange (values are never clamped to
// them); `set` false: SetRange is not called and the type's extremes stay.
struct ParamRange {
  bool set = false;
  double low = 0.0;
  double high = 0.0;
};

// The value a parameter is created with; the member the row's type names
// is the one read (kString: the index into the row's choices).
struct InitialValue {
  int intValue = 0;
  double doubleValue = 0.0;
  Vec3d vecValue{};
  int choiceIndex = 0;
};

constexpr InitialValue InitialInt(int v) { return InitialValue{.intValue = v}; }
constexpr InitialValue InitialDouble(double v) { return InitialValue{.doubleValue = v}; }
constexpr InitialValue InitialVec(Vec3d v) { return InitialValue{.vecValue = v}; }
constexpr InitialValue InitialChoice(int i) { return InitialValue{.choiceIndex = i}; }

// The role type of an object whose rows need none.
enum class NoRole { kNone };

// Position fields that a row may leave out of an ordering.
inline constexpr int kNotListed = -1;

// One parameter. `Role` is the object's own classification of its
// parameters (what its evaluation does with one), so that its switches over
// indices become lookups in the table.
template <typename Role = NoRole>
struct ParamRow {
  int index = 0;           // place in the parameter list
  int group = kNotListed;  // the object's group (its meaning is the object's)
  const char* label = "";  // Param::Label
  ParamType type = ParamType::kInt;
  InitialValue initial{};
  WidgetKind widget = WidgetKind::kDefault;
  int optionA = 0;
  int optionB = 0;
  int optionC = 0;
  // Whether OptionB and OptionC are written at all (the host's defaults
  // stay otherwise); they are written after WidgetKind, as the host reads
  // them.
  bool setOptionsBC = false;
  ParamRange range{};
  // The first parameter set (stored-record version, from 1) that holds the
  // parameter; every later set holds it too.
  int firstSet = 1;
  int layoutPosition = kNotListed;         // order among the layout's parameter entries
  int intakePosition = kNotListed;         // order in the full intake
  std::span<const char* const> choices{};  // kString: the choice list
  Role role{};
};

// --- Checks and derived values (constexpr; use them in static_assert) -------

// Every index 0 .. N-1 appears exactly once.
template <typename Row, std::size_t N>
constexpr bool IndicesArePermutation(const std::array<Row, N>& rows) {
  std::array<bool, N> seen{};
  for (const Row& r : rows) {
    if (r.index < 0 || static_cast<std::size_t>(r.index) >= N || seen[r.index]) return false;
    seen[r.index] = true;
  }
  return true;
}

// The row of parameter `index` (the first row when there is none; check
// IndicesArePermutation).
template <typename Row, std::size_t N>
constexpr const Row& RowOf(const std::array<Row, N>& rows, int index) {
  for (const Row& r : rows) {
    if (r.index == index) return r;
  }
  return rows[0];
}

// Orderings (layout, intake) are keys: the listed rows come in increasing
// key order, and only distinct keys are allowed. Keys need not be
// consecutive, so that a new row can go between two others without
// renumbering them (the tables space them by 10).

// How many rows have the key `position` (a member pointer to one of the
// position fields) set.
template <typename Row, std::size_t N>
constexpr int ListedCount(const std::array<Row, N>& rows, int Row::*position) {
  int count = 0;
  for (const Row& r : rows) count += r.*position != kNotListed ? 1 : 0;
  return count;
}

// The listed keys are non-negative and distinct.
template <typename Row, std::size_t N>
constexpr bool KeysAreDistinct(const std::array<Row, N>& rows, int Row::*position) {
  for (std::size_t i = 0; i < N; ++i) {
    const int p = rows[i].*position;
    if (p == kNotListed) continue;
    if (p < 0) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (rows[j].*position == p) return false;
    }
  }
  return true;
}

// The listed keys are exactly 0 .. count-1 (distinct keys, packed): for a
// table that numbers its places consecutively.
template <typename Row, std::size_t N>
constexpr bool PositionsArePermutation(const std::array<Row, N>& rows, int Row::*position) {
  const int count = ListedCount(rows, position);
  if (!KeysAreDistinct(rows, position)) return false;
  for (const Row& r : rows) {
    const int p = r.*position;
    if (p != kNotListed && p >= count) return false;
  }
  return true;
}

// The parameter indices of the listed rows in increasing key order; Count
// must be ListedCount(rows, position) and the keys distinct.
template <std::size_t Count, typename Row, std::size_t N>
constexpr std::array<int, Count> IndicesInOrder(const std::array<Row, N>& rows,
                                                int Row::*position) {
  std::array<int, Count> order{};
  int previous = -1;
  for (std::size_t n = 0; n < Count; ++n) {
    // The row with the smallest key above the previous one (indices, not
    // pointers: GCC's constant evaluation under -fsanitize=null refuses
    // pointer comparisons with null).
    std::size_t next = N;
    for (std::size_t i = 0; i < N; ++i) {
      const int p = rows[i].*position;
      if (p != kNotListed && p > previous && (next == N || p < rows[next].*position)) next = i;
    }
    if (next == N) break;
    order[n] = rows[next].index;
    previous = rows[next].*position;
  }
  return order;
}

// How many parameters set `set` holds: those with firstSet <= set (0 for a
// set before the first).
template <typename Row, std::size_t N>
constexpr int SetSize(const std::array<Row, N>& rows, int set) {
  int count = 0;
  for (const Row& r : rows) count += r.firstSet <= set ? 1 : 0;
  return count;
}

// Each set's parameters come first in the list: an index below SetSize(s)
// exactly for the parameters of set s, for every set s the table names.
// Then the parameters a set adds are an index range.
template <typename Row, std::size_t N>
constexpr bool SetsAreLeadingIndices(const std::array<Row, N>& rows) {
  for (const Row& s : rows) {
    const int size = SetSize(rows, s.firstSet);
    for (const Row& r : rows) {
      if ((r.firstSet <= s.firstSet) != (r.index < size)) return false;
    }
  }
  return true;
}

// Rows agree with their type: a check box or push button holds an int, a
// choice list a string with its initial choice among the choices, and only
// the numeric types have a range.
template <typename Row, std::size_t N>
constexpr bool RowsAreConsistent(const std::array<Row, N>& rows) {
  for (const Row& r : rows) {
    const bool isInt = r.type == ParamType::kInt;
    const bool isString = r.type == ParamType::kString;
    if ((r.widget == WidgetKind::kCheckBox || r.widget == WidgetKind::kPushButton) && !isInt) {
      return false;
    }
    if ((r.widget == WidgetKind::kChoiceList) != isString) return false;
    if (isString && (r.initial.choiceIndex < 0 ||
                     static_cast<std::size_t>(r.initial.choiceIndex) >= r.choices.size())) {
      return false;
    }
    if (!isString && !r.choices.empty()) return false;
    if (r.range.set && (isInt || isString || !(r.range.low <= r.range.high))) return false;
    if (r.firstSet < 1) return false;
  }
  return true;
}

// --- Creation ---------------------------------------------------------------

// A new SParam of the row's type with `owner` as owner, put into
// owner.Params.Items[row.index] before anything else is set (so that a
// throw later leaves the host base with everything to free), then OptionA,
// Label, WidgetKind, OptionB and OptionC (when the row sets them) and the
// range, in that order. A kString row's initial value is `initialString`
// (the host's enumeration string of the row's choices, which the object
// builds). The array must be in place and large enough.
template <typename Role>
Param* CreateParam(ParamObj& owner, const ParamRow<Role>& row,
                   const std::string& initialString = std::string()) {
  Param* param = nullptr;
  switch (row.type) {
    case ParamType::kInt:
      param = new SParam<int>(&owner, row.initial.intValue);
      break;
    case ParamType::kDouble:
      param = new SParam<double>(&owner, row.initial.doubleValue);
      break;
    case ParamType::kVec3d:
      param = new SParam<Vec3d>(&owner, row.initial.vecValue);
      break;
    case ParamType::kString:
      param = new SParam<std::string>(&owner, initialString);
      break;
  }
  owner.Params.Items[row.index] = param;
  param->OptionA = row.optionA;
  param->Label = row.label;
  param->WidgetKind =
      row.widget == WidgetKind::kOfType ? param->GetDefaultWidgetKind() : WidgetCode(row.widget);
  if (row.setOptionsBC) {
    param->OptionB = row.optionB;
    param->OptionC = row.optionC;
  }
  if (row.range.set) {
    double low = row.range.low;
    double high = row.range.high;
    param->SetRange(low, high);
  }
  return param;
}

// The two checks every object's parameter table must pass, as static_asserts
// that fire when TableChecks<kParams> is instantiated (naming one of its
// members beside the table does it). The object tables and the compile test
// that feeds them bad tables go through these same statements, so what the
// test shows rejected is what rejects an object's table. (No ';' in the
// messages: the test reads them as CMake strings.)
template <const auto& kRows>
struct TableChecks {
  using RowType = typename std::remove_cvref_t<decltype(kRows)>::value_type;
  static constexpr int kCount = static_cast<int>(kRows.size());

  // CreateParam stores a row's parameter at Params.Items[row.index]: a
  // repeated index leaks the first one and leaves another slot null, one
  // past N - 1 writes beyond the list.
  static_assert(
      IndicesArePermutation(kRows),
      "parameter index repeated or outside 0..N-1: each of the N rows needs its own index");
  // IndicesInOrder takes one row per key: of two rows sharing a key one is
  // dropped and the layout's last parameter entry is left as parameter 0.
  static_assert(KeysAreDistinct(kRows, &RowType::layoutPosition),
                "two rows share a layoutPosition: each listed row needs a layout key of its own");
  // A row left out of the layout is a parameter the host never shows.
  static_assert(ListedCount(kRows, &RowType::layoutPosition) == kCount,
                "a row has no layoutPosition: every parameter needs its place in the layout");
};

}  // namespace qv::plug
