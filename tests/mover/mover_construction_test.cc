// SPDX-License-Identifier: Apache-2.0
// Tests of a new mover: references, parameters, layout, name and the fixed answers of its
// operations.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>
#include <string>

#include "host/mojo/plugin_registry.h"
#include "host/mojoutil/object_base_name.h"
#include "tests/mover/mover_support.h"

namespace {

using qv::mover::StateOf;

using qv::mover::test::NewMover;

// The names are compared by position, so a reference that changes places fails here even if all
// four names still exist.
TEST(MoverConstruction, HasFourEmptyNamedReferences) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  // Asserted rather than expected, because the loop indexes Refs and Names up to 3 and must not
  // run on a shorter list.
  ASSERT_EQ(mover->ObjectRefs.Count, 4);
  const char* names[] = {"Object", "Points to", "Vertical above", "Position relative to"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mover->ObjectRefs.Refs[i], nullptr);
    EXPECT_EQ(mover->ObjectRefs.Names[i], names[i]);
  }
}

// Checks each parameter against the table row with the same index. The position has to carry the
// identity, since labels repeat: "Offset" stands at 1, 3 and 5, and "Long / Lat / Height" at 12,
// 13 and 14. Inserting or reordering a parameter therefore shifts every later row.
TEST(MoverConstruction, HasTheFifteenParameters) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  ASSERT_EQ(mover->Params.Count, 15);
  struct Case {
    const char* label;
    // Selects the branch of the loop below: a true row is checked through vecValue and range, a
    // false one through intValue and widgetKind. The fields of the other kind are only filler.
    bool vector;
    int intValue;
    Vec3d vecValue;
    int widgetKind;  // -1: the parameter's own default
    bool range;
  };
  const Vec3d zero(0, 0, 0);
  const Case cases[15] = {
      {"Opposite?", false, 0, zero, 3, false},
      {"Offset", true, 0, zero, -1, true},
      {"Opposite?", false, 1, zero, 3, false},
      {"Offset", true, 0, zero, -1, true},
      {"Zero Offset!", false, 0, zero, 12, false},
      {"Offset", true, 0, zero, -1, true},
      {"Is Primary Direction?", false, 1, zero, 3, false},
      {"Pivot", true, 0, zero, -1, true},
      {"Use Sea Level?", false, 0, zero, 3, false},
      {"Scale", true, 0, Vec3d(1, 1, 1), -1, false},
      {"Use Sea Level?", false, 0, zero, 3, false},
      {"Use Sea Level?", false, 0, zero, 3, false},
      {"Long / Lat / Height", true, 0, zero, -1, true},
      {"Long / Lat / Height", true, 0, zero, -1, true},
      {"Long / Lat / Height", true, 0, zero, -1, true},
  };
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    Param* p = mover->Params.Items[i];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Owner(), mover.get());
    EXPECT_EQ(p->Label, c.label);
    EXPECT_EQ(p->DriverLink, nullptr);
    // The default is held as a single key at time 0. The count is asserted because both branches
    // read Keys()[0].
    ASSERT_EQ(p->KeyCount(), 1);
    EXPECT_EQ(p->KeyTime(0), 0.0);
    if (c.vector) {
      // The type must be settled before the cast below: static_cast does no check at run time, and
      // reading the wrong SParam type would be undefined behaviour.
      ASSERT_EQ(p->Type(), ParamType::kVec3d);
      auto* v = static_cast<SParam<Vec3d>*>(p);
      EXPECT_EQ(v->Keys()[0].Value, c.vecValue);
      EXPECT_EQ(p->WidgetKind, p->GetDefaultWidgetKind());
      EXPECT_EQ(p->OptionA, 1);
      EXPECT_EQ(p->OptionB, 1);
      EXPECT_EQ(p->OptionC, 0);
      // Of the vector rows only "Scale" has no range, so the limits of ±1e50 are compared only
      // where the flag is expected.
      EXPECT_EQ(p->HasRange, c.range);
      if (c.range) {
        EXPECT_EQ(p->RangeLow, -1e50);
        EXPECT_EQ(p->RangeHigh, 1e50);
      } else {
        // "Scale" keeps the extremes of its type as limits.
        EXPECT_EQ(v->High.x, DBL_MAX);
      }
    } else {
      ASSERT_EQ(p->Type(), ParamType::kInt);
      auto* n = static_cast<SParam<int>*>(p);
      EXPECT_EQ(n->Keys()[0].Value, c.intValue);
      EXPECT_EQ(p->WidgetKind, c.widgetKind);
      EXPECT_EQ(p->OptionA, 0);
      EXPECT_EQ(p->OptionB, 0);
      EXPECT_EQ(p->OptionC, 0);
      EXPECT_FALSE(p->HasRange);
      // Without a range, an integer parameter keeps the extremes of its type as limits, as "Scale"
      // does among the vectors.
      EXPECT_EQ(n->Low, INT_MIN);
      EXPECT_EQ(n->High, INT_MAX);
    }
  }
}

// The order is part of the expectation. As a check when editing the list: the entries starting
// with 1 use each second number from 0 to 14 once, those starting with 4 use 0 to 3, those
// starting with 5 use 0 to 2, and {0, 0} comes once, so 15 + 4 + 3 + 1 = 23.
TEST(MoverConstruction, LaysOutTheTwentyThreeEntries) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  const LayoutEntry expected[] = {
      {0, 0},  {4, 0},  {1, 9}, {1, 7}, {5, 0}, {4, 1},  {1, 0}, {1, 1},
      {1, 14}, {1, 11}, {5, 1}, {4, 2}, {1, 6}, {1, 2},  {1, 3}, {1, 13},
      {1, 10}, {5, 2},  {4, 3}, {1, 4}, {1, 5}, {1, 12}, {1, 8},
  };
  ASSERT_EQ(mover->ControlLayout.Count(), 23);
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mover->ControlLayout[i], expected[i]);
  }
}

// The flags and the scale here have the same values as the parameter defaults in the table above:
// 0 for the first "Opposite?", 1 for the second, 1 for "Is Primary Direction?" and (1, 1, 1) for
// "Scale". A changed default needs both tests changed.
TEST(MoverConstruction, StartsWithTheInitialState) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  EXPECT_EQ(mover->ObjectName, ObjectBaseName("QV_Mover"));
  EXPECT_EQ(mover->GetName(), ObjectBaseName("QV_Mover"));
  EXPECT_TRUE(StateOf(*mover).loading) << "a new mover is loading until its first PostLoad";
  EXPECT_FALSE(StateOf(*mover).pointsToOpposite);
  EXPECT_TRUE(StateOf(*mover).verticalOpposite);
  EXPECT_TRUE(StateOf(*mover).verticalIsPrimary);
  EXPECT_EQ(StateOf(*mover).scale, Vec3d(1, 1, 1));
  // baseScale holds the factor of a scaling gesture and returns to ones at TransformEnd, so ones
  // mean that no factor is pending.
  EXPECT_EQ(StateOf(*mover).baseScale, Vec3d(1, 1, 1));
  EXPECT_EQ(StateOf(*mover).objectRef, nullptr);
  EXPECT_EQ(StateOf(*mover).relativeRef, nullptr);
  // No core object to depend on unless the optional one exists.
  EXPECT_EQ(mover->DependsOnCount(), 0);
}

TEST(MoverConstruction, DependsOnTheOptionalSceneObjectWhenThereIsOne) {
  // Declared before the mover so that it is destroyed after it; the mover still depends on it at
  // the end of the test.
  HostObject sky;
  globalCore->OptionalSceneObject = &sky;
  auto mover = NewMover();
  // Cleared before the assertion, since a failed ASSERT returns at once and would leave the global
  // core pointing at a dead local object for later tests.
  globalCore->OptionalSceneObject = nullptr;
  ASSERT_NE(mover, nullptr);
  EXPECT_TRUE(mover->DependsOn(&sky));
  EXPECT_EQ(mover->DependsOnCount(), 1);
}

// Every slot answered through the host's interface, so the override order
// is checked too: a slot out of place answers the host's default instead.
TEST(MoverConstruction, AnswersTheFixedOperations) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  PreviewObject& o = *mover;
  struct Case {
    const char* name;
    // Returning long lets integer, bool and size answers share one table. The lambdas capture the
    // mover and the vectors by reference, so they may run only while this test's locals live.
    std::function<long()> call;
    long expected;
  };
  Vec3d a;
  Vec3d b;
  // Building the table calls nothing; the rows run in order, on one mover, in the loop below.
  // ParameterSetSize is tried on both sides of its accepted values: 1 gives 10 and 2 gives 15,
  // while 0 and 3 give -1. Op82 and Op84 answer in opposite ways, and both answers turn round once
  // the box has volume.
  const Case cases[] = {
      {"Op05", [&] { return o.Op05(1, 2, 3, 4); }, 0},
      {"Op09", [&] { return o.Op09(7); }, 1},
      {"Op21", [&] { return o.Op21(0); }, 3},
      {"Op23", [&] { return o.Op23(5); }, 0},
      {"Op26", [&] { return o.Op26(); }, 0},
      {"Op30", [&] { return o.Op30(); }, 2},
      {"ParameterSetSize(0)", [&] { return o.ParameterSetSize(0); }, -1},
      {"ParameterSetSize(1)", [&] { return o.ParameterSetSize(1); }, 10},
      {"ParameterSetSize(2)", [&] { return o.ParameterSetSize(2); }, 15},
      {"ParameterSetSize(3)", [&] { return o.ParameterSetSize(3); }, -1},
      {"Op33", [&] { return o.Op33(5, 9); }, 9},
      {"Op35", [&] { return o.Op35(); }, 1},
      {"Op36", [&] { return o.Op36(0); }, 4},
      {"Op37", [&] { return o.Op37(); }, 1},
      {"Op41", [&] { return o.Op41(); }, 1},
      {"Op44", [&] { return o.Op44(); }, 1},
      {"Op54", [&] { return o.Op54(1, 2, 3); }, 0},
      {"Op55", [&] { return o.Op55(); }, 1},
      {"Op58", [&] { return o.Op58(); }, 1},
      {"Op59", [&] { return o.Op59(); }, 1},
      {"Op60", [&] { return o.Op60(); }, 1},
      {"AcknowledgeVector", [&] { return o.AcknowledgeVector(Vec3d(1, 2, 3), nullptr); }, 1},
      {"RefreshAppearance", [&] { return o.RefreshAppearance(3, nullptr); }, 1},
      {"Op70", [&] { return o.Op70(); }, 0},
      {"Op71", [&] { return o.Op71(); }, 0},
      {"Op72", [&] { return o.Op72(); }, 0},
      {"QueryVectorPair without Object", [&] { return o.QueryVectorPair(0, &a, &b); }, 0},
      {"Op82 (no volume)", [&] { return o.Op82() ? 1 : 0; }, 0},
      {"Op84 (no volume)", [&] { return o.Op84() ? 1 : 0; }, 1},
      {"Op85", [&] { return o.Op85(); }, 1},
      {"Op86", [&] { return o.Op86(); }, 1},
      {"Op87", [&] { return o.Op87(); }, 1},
      {"Op88", [&] { return o.Op88(); }, 1},
      {"Op89", [&] { return o.Op89(); }, 1},
      {"Op90", [&] { return o.Op90(); }, 1},
      {"Op91", [&] { return o.Op91(); }, 1},
      {"Op92", [&] { return o.Op92(); }, 1},
      {"Op93", [&] { return o.Op93(); }, 1},
      {"Op94", [&] { return o.Op94(); }, 1},
      {"Op95", [&] { return o.Op95(); }, 1},
      {"Op96", [&] { return o.Op96(); }, 1},
      {"Op97", [&] { return o.Op97(); }, 1},
      {"Op98", [&] { return o.Op98(); }, 1},
      {"Op99", [&] { return o.Op99(); }, 0},
      {"Op100 is empty", [&] { return static_cast<long>(o.Op100().size()); }, 0},
      {"Op101",
       [&] {
         return o.Op101(MojoMouseEvent{1, 2, {3.0, 4.0}});
       },
       0},
      {"Op102", [&] { return o.Op102(); }, 0},
      {"Op103", [&] { return o.Op103(); }, 0},
      {"Op104", [&] { return o.Op104(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
  const PlugLists lists = o.Op11();
  EXPECT_EQ(lists.First.Count() + lists.Second.Count() + lists.Third.Count(), 0);
  // The box has no volume at this point, so the centre falls back to zero; the case with a volume
  // has its own test below.
  EXPECT_EQ(o.GetCentre(), Vec3d(0, 0, 0));
}

// Each value is written on one side, by an operation or directly in the member, and read back on
// the other, so a setter and getter that agreed only with each other would not be enough for the
// first flag and state checks.
TEST(MoverConstruction, HostMembersTravelThroughTheirOperations) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  PreviewObject& o = *mover;

  o.SetTexts("first", "second");
  EXPECT_EQ(mover->TextA, "first");
  EXPECT_EQ(mover->TextB, "second");

  mover->HostState = 17;
  EXPECT_EQ(o.Op38(0), 17);
  o.Op43(5);
  EXPECT_EQ(mover->HostFlag, 5);
  // Op42 answers whether the flag is set, not its value: HostFlag keeps the 5, yet the answer is
  // 1.
  EXPECT_EQ(o.Op42(), 1);
  o.Op43(0);
  EXPECT_EQ(o.Op42(), 0);
  o.Op78(-9);
  EXPECT_EQ(mover->HostState2, -9);
  EXPECT_EQ(o.Op77(), -9);

  TList<std::string> names;
  names.Append("a");
  names.Append("b");
  // The list goes in with two entries, so an operation that left it alone would fail the next
  // check.
  o.Op24(0, names);
  EXPECT_EQ(names.Count(), 0);

  // The six accepted pairs, appended on every call, the list not cleared.
  TList<PlugPair> accepted;
  // An entry that is not among the six, put in first to show that earlier contents survive. The
  // expected count is 1 + 6 + 6 = 13, and the different first arguments, 7 and -1, must not change
  // what is appended.
  accepted.Append({1, 1});
  o.ListAcceptedPlugs(7, accepted);
  o.ListAcceptedPlugs(-1, accepted);
  const PlugPair six[] = {{25, 0}, {2, 0}, {5, 0}, {3, 0}, {4, 0}, {6, 0}};
  ASSERT_EQ(accepted.Count(), 13);
  EXPECT_EQ(accepted[0], (PlugPair{1, 1}));
  // The modulo runs through the six pairs twice: i = 7 compares accepted[8] with six[1], which is
  // {2, 0}.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(accepted[1 + i], six[i % 6]) << i;
}

TEST(MoverConstruction, CentreIsTheBoxCentreOnceTheBoxHasVolume) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  mover->BBoxMin = Vec3d(-1, -2, -3);
  mover->BBoxMax = Vec3d(3, 2, 1);
  // Set directly and not followed by an Update, which would rebuild the matrix from the
  // parameters. The local box centre is (1, 0, -1), half the sum of the corners, and the
  // translation takes it to (11, 20, 29).
  mover->ObjectMatrix = Matrix::Translation(Vec3d(10, 20, 30));
  PreviewObject& o = *mover;
  EXPECT_TRUE(o.Op82());
  EXPECT_FALSE(o.Op84());
  EXPECT_EQ(o.GetCentre(), Vec3d(11, 20, 29));
}

// The three slots that re-evaluate everything: each takes in a changed
// "Offset" and rewrites its "Long / Lat / Height".
TEST(MoverConstruction, ThreeSlotsEvaluateEverything) {
  for (int slot : {16, 17, 18}) {
    SCOPED_TRACE(slot);
    // A new mover for each slot, so that no slot can pass on the results of the one before.
    auto mover = NewMover();
    ASSERT_NE(mover, nullptr);
    qv::mover::test::SetInt(*mover, QV_Mover::kPointsToSeaLevelParam, 1);
    // The point lies on +y, where longitude and latitude are both 0, at 6371025 m from the origin.
    // With sea level in use the height is counted from the radius of 6371000 m, which gives the 25
    // expected below.
    qv::mover::test::SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(0, 6371000.0 + 25.0, 0));
    PreviewObject& o = *mover;
    if (slot == 16) o.Op16();
    if (slot == 17) o.Op17();
    if (slot == 18) o.Op18();
    EXPECT_EQ(StateOf(*mover).pointsToOffset, Vec3d(0, 6371025.0, 0));
    // The offset above is compared exactly, but the height is computed from a large distance.
    // Doubles near 6371025 are 2^-30 apart, about 9.3e-10, so 1e-9 allows for roughly one such
    // step.
    EXPECT_TRUE(qv::mover::test::VecNear(
        qv::mover::test::Stored(*mover, QV_Mover::kPointsToLongLatHeightParam), Vec3d(0, 0, 25),
        1e-9));
  }
}

// Duplicate is the host's Clone(0, 0): a new mover from the kept factory
// with the same parameters.
TEST(MoverConstruction, DuplicateIsTheHostsCopy) {
  // Declared before the mover and the copy, so it is destroyed after both.
  PluginRegistry registry;
  ASSERT_TRUE(registry.LoadModule(MoverModule().Path()));
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  // A pivot other than the default zero tells a real copy from a mover that was merely made new.
  qv::mover::test::SetVec(*mover, QV_Mover::kPivotParam, Vec3d(1, 2, 3));
  // Duplicate hands back a raw pointer that the caller owns, so it goes straight into a
  // unique_ptr.
  std::unique_ptr<Plugged> copy(static_cast<PreviewObject&>(*mover).Duplicate());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy.get(), mover.get());
  EXPECT_EQ(copy->GetTypeName(), "QV_Mover");
  auto* copied = static_cast<PreviewObject*>(copy.get());
  EXPECT_EQ(qv::mover::test::Stored(*copied, QV_Mover::kPivotParam), Vec3d(1, 2, 3));
}

}  // namespace
