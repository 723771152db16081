// SPDX-License-Identifier: Apache-2.0
// Parameters: keys, interpolation, writes, drivers, ranges, the clock.
#include "host/mojo/param.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "host/mojo/core.h"
#include "host/mojo/preview_object.h"

namespace {

// Sets the core's clock for one test and puts it back to 0.
class ClockFixture : public ::testing::Test {
 protected:
  // The core and its clock are shared by the whole process, so a time left behind would change
  // what null-context reads return in later tests. GoogleTest runs TearDown even after a failed
  // ASSERT has ended the test body.
  void TearDown() override { globalCore->SetTime(0.0); }
};

// The constructor's value becomes a single key at time 0, so a parameter can be read before
// SetKeys has been called. Low and High start at the extremes of the value type, for a Vec3d in
// each component.
TEST(ParamTest, NewParameterHasOneKeyAndTypeExtremes) {
  PreviewObject owner;
  SParam<Vec3d> v(&owner, {1, 2, 3});
  ASSERT_EQ(v.KeyCount(), 1);
  EXPECT_EQ(v.KeyTime(0), 0.0);
  EXPECT_EQ(v.Keys()[0].Value, Vec3d(1, 2, 3));
  // The lowest double is -DBL_MAX; DBL_MIN is the smallest positive normal number and would be
  // wrong here.
  EXPECT_EQ(v.Low, Vec3d(-DBL_MAX, -DBL_MAX, -DBL_MAX));
  EXPECT_EQ(v.Owner(), &owner);
  EXPECT_EQ(v.Type(), ParamType::kVec3d);
  SParam<int> i(&owner, 4);
  EXPECT_EQ(i.Low, INT_MIN);
  EXPECT_EQ(i.High, INT_MAX);
  EXPECT_EQ(i.GetDefaultWidgetKind(), 11);
  EXPECT_EQ(i.WidgetKind, 11);
}

// Doubles and vectors are interpolated linearly; ints and strings hold the last key at or before
// the time. At 2.5 the vector is a quarter of the way from 0 to (10, 20, 30), so (2.5, 5, 7.5),
// while the int stays 1 until the key at 10. Outside the keys the nearest end value is held.
TEST_F(ClockFixture, ReadsInterpolateNumbersAndHoldOthers) {
  SParam<double> d(nullptr, 0.0);
  d.SetKeys({{0.0, 0.0}, {10.0, 10.0}, {20.0, -10.0}});
  SParam<Vec3d> v(nullptr, {});
  v.SetKeys({{0.0, {0, 0, 0}}, {10.0, {10, 20, 30}}});
  SParam<int> i(nullptr, 0);
  i.SetKeys({{0.0, 1}, {10.0, 2}});
  SParam<std::string> s(nullptr, "");
  s.SetKeys({{0.0, "a"}, {10.0, "b"}});
  struct Case {
    double time;
    double d;
    Vec3d v;
    int i;
    const char* s;
  };
  // The times give fractions of 0.25 and 0.5, which binary doubles hold exactly, so the reads can
  // be compared with plain equality. At 15 the double is halfway from 10 to -10, which is 0.
  const Case cases[] = {
      {-5.0, 0.0, {0, 0, 0}, 1, "a"},       // before the first key
      {2.5, 2.5, {2.5, 5, 7.5}, 1, "a"},    // between
      {10.0, 10.0, {10, 20, 30}, 2, "b"},   // on a key
      {15.0, 0.0, {10, 20, 30}, 2, "b"},    // between, falling
      {99.0, -10.0, {10, 20, 30}, 2, "b"},  // after the last key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    FunContext ctx{c.time};
    double dv = 0;
    d.GetValue(dv, &ctx);
    EXPECT_EQ(dv, c.d);
    Vec3d vv;
    v.GetValue(vv, &ctx);
    EXPECT_EQ(vv, c.v);
    EXPECT_EQ(i.ValueAt(c.time), c.i);
    EXPECT_EQ(s.GetStringValue(&ctx), c.s);
    // A null context reads at the core's current time.
    globalCore->SetTime(c.time);
    EXPECT_EQ(d.GetDoubleValue(), c.d);
    EXPECT_EQ(i.GetIntValue(), c.i);
  }
}

// With a single key a write ignores the context's time: writing at 5 leaves the key at 0 and
// changes its value to 2. With two keys the time counts: a write at 5 inserts a third key, and a
// write at 10 finds a key there and leaves the count at 3.
TEST(ParamTest, WritesReplaceTheOnlyKeyOrKeyAtTheTime) {
  SParam<double> p(nullptr, 1.0);
  FunContext at5{5.0};
  p.SetValue(2.0, &at5);  // not animated: the single key changes, its time stays
  ASSERT_EQ(p.KeyCount(), 1);
  EXPECT_EQ(p.KeyTime(0), 0.0);
  EXPECT_EQ(p.ValueAt(0.0), 2.0);

  p.SetKeys({{0.0, 0.0}, {10.0, 10.0}});
  p.SetDoubleValue(7.0, &at5);  // inserted between
  ASSERT_EQ(p.KeyCount(), 3);
  EXPECT_EQ(p.KeyTime(1), 5.0);
  FunContext at10{10.0};
  p.SetValue(1.0, &at10);  // replaced in place
  ASSERT_EQ(p.KeyCount(), 3);
  EXPECT_EQ(p.ValueAt(10.0), 1.0);
}

TEST(ParamTest, SetKeysSortsAndLastOfEqualTimesWins) {
  SParam<int> p(nullptr, 9);
  // An empty list leaves the old keys in place, so the parameter still has a value to read.
  p.SetKeys({});
  EXPECT_EQ(p.ValueAt(0.0), 9);
  // After sorting, the two keys at 5 keep their given order and the later one survives: {0, 2},
  // {5, 3}.
  p.SetKeys({{5.0, 1}, {0.0, 2}, {5.0, 3}});
  ASSERT_EQ(p.KeyCount(), 2);
  EXPECT_EQ(p.ValueAt(0.0), 2);
  EXPECT_EQ(p.ValueAt(5.0), 3);
}

TEST(ParamTest, DrivenParameterReadsItsDriverAndKeepsItsOwnKeys) {
  PreviewObject owner;
  SParam<Vec3d> driven(&owner, {1, 1, 1});
  SParam<Vec3d> source(&owner, {});
  source.SetKeys({{0.0, {0, 0, 0}}, {10.0, {10, 0, 0}}});
  driven.DriverLink = new ParamDriver;
  // Source is a plain pointer to a parameter on the stack, which the test still owns; OwnedSource
  // is not used here.
  driven.DriverLink->Source = &source;
  FunContext at5{5.0};
  Vec3d value;
  // GetValue follows the link at the context's time, halfway from 0 to 10 in x, while
  // GetStoredValue reads the parameter's own key.
  driven.GetValue(value, &at5);
  EXPECT_EQ(value, Vec3d(5, 0, 0));
  driven.GetStoredValue(value);
  EXPECT_EQ(value, Vec3d(1, 1, 1));
  driven.SetValue({2, 2, 2}, &at5);  // writes the own keys
  driven.GetStoredValue(value);
  EXPECT_EQ(value, Vec3d(2, 2, 2));
  driven.GetValue(value, &at5);
  EXPECT_EQ(value, Vec3d(5, 0, 0));

  // A driver of another type is not read.
  SParam<double> wrongType(&owner, 3.0);
  // The link is still set, but a double cannot feed a Vec3d, so the read falls back to the own
  // key, by now (2, 2, 2).
  driven.DriverLink->Source = &wrongType;
  driven.GetValue(value, &at5);
  EXPECT_EQ(value, Vec3d(2, 2, 2));
}

TEST(ParamTest, SetRangeStoresAndSetsNumericLimits) {
  double low = -1e50;
  double high = 1e50;
  SParam<Vec3d> v(nullptr, {});
  v.SetRange(low, high);
  EXPECT_TRUE(v.HasRange);
  EXPECT_EQ(v.RangeLow, -1e50);
  EXPECT_EQ(v.RangeHigh, 1e50);
  EXPECT_EQ(v.Low, Vec3d(-1e50, -1e50, -1e50));
  EXPECT_EQ(v.High, Vec3d(1e50, 1e50, 1e50));
  SParam<double> d(nullptr, 0.0);
  d.SetRange(low, high);
  EXPECT_EQ(d.Low, -1e50);
  EXPECT_EQ(d.High, 1e50);
  SParam<int> i(nullptr, 0);
  EXPECT_FALSE(i.HasRange);
  // The limits of ±1e50 lie far outside int, and C++ leaves such a conversion undefined, so Low
  // stays INT_MIN although HasRange is set.
  i.SetRange(low, high);
  EXPECT_TRUE(i.HasRange);
  EXPECT_EQ(i.Low, INT_MIN);  // an int keeps its own limits
  i.ParameterLoaded(7);
  EXPECT_EQ(i.LoadedWith, 7);
}

// SetTime has to update both CurrentTime and the core's own context. ContextTime takes the time of
// the context it is given and falls back to the core's on null.
TEST_F(ClockFixture, ContextTimeAndTheCoreClock) {
  globalCore->SetTime(12.5);
  EXPECT_EQ(globalCore->CurrentTime, 12.5);
  EXPECT_EQ(globalCore->CurrentContext->Time, 12.5);
  EXPECT_EQ(ContextTime(nullptr), 12.5);
  FunContext own{3.0};
  EXPECT_EQ(ContextTime(&own), 3.0);
}

// A write is counted when the outermost bracket closes. Two prepares followed by one change leave
// the count at 1, and the second change raises it to 2. A change with no open bracket must not
// push the depth below zero, or the next pair would be miscounted.
TEST(ParamTest, WriteBracketsCountOnceEach) {
  PreviewObject o;
  o.PrepareForParameterSetChanged();
  o.ParameterSetChanged();
  o.PrepareForParameterSetChanged();
  o.PrepareForParameterSetChanged();  // nested: one change
  o.ParameterSetChanged();
  EXPECT_EQ(o.ParameterWrites(), 1);
  o.ParameterSetChanged();
  EXPECT_EQ(o.ParameterWrites(), 2);
  o.ParameterSetChanged();  // unmatched: ignored
  EXPECT_EQ(o.ParameterWrites(), 2);
}

}  // namespace
