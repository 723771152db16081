// SPDX-License-Identifier: Apache-2.0
// Tests of the path follower as the host drives it: its make-up, its answers and its motion.
//
// The path is a straight 100 m line along x, so a follower's x coordinate is
// its distance along the path. Reference distances come from closed forms:
// a flat profile v gives v t; a linear profile v(x) = 0.1 + 0.9 x gives
// x(t) = (e^(0.9 t) - 1) / 9 in position mode and 0.1 t + 0.45 t^2 in time mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/mojoutil/object_base_name.h"
#include "tests/path/follower_fixture.h"
#include "tests/support/allocation_counter.h"

namespace {

// One forward Euler step of the default profile (0.1 path lengths per second
// over 1e-4 s) on the 100 m path, metres, with room for the rounding of the
// ten thousands of steps before it. The steps cover the first multiple of
// the step that reaches the time, and the summed times may take one more.
constexpr double kDefaultStepMetres = 1e-4 * 0.1 * 100.0 * 1.001;

// Points on the 100 m path carry the rounding of distances at that scale.
constexpr double kEps = std::numeric_limits<double>::epsilon();

using FollowerMakeUp = FollowerFixture;

TEST_F(FollowerMakeUp, NewFollowerHasItsParametersReferenceCurveAndLayout) {
  EXPECT_EQ(path_->GetPlugId(), 0x80000114u);
  EXPECT_EQ(path_->GetPlugClass(), 25);
  EXPECT_EQ(path_->GetPlugType(), 5);
  EXPECT_EQ(path_->GetName(), ObjectBaseName("QV_Path"));

  ASSERT_EQ(path_->ObjectRefs.Count, 1);
  EXPECT_EQ(path_->ObjectRefs.Names[0], "Path");
  std::unique_ptr<Plugged> fresh(MoverLibrary().Create(1));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(static_cast<PreviewObject*>(fresh.get())->ObjectRefs.Refs[0], nullptr);

  struct Case {
    const char* label;
    ParamType type;
    int widgetKind;
  };
  const Case cases[] = {{"Position Offset", ParamType::kDouble, 11},
                        {"Speed Unit", ParamType::kString, 8},
                        {"Time Offset", ParamType::kDouble, 11},
                        {"Profile is time based?", ParamType::kInt, 3}};
  ASSERT_EQ(path_->Params.Count, 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].label);
    const Param* p = path_->Params.Items[i];
    EXPECT_EQ(p->Label, cases[i].label);
    EXPECT_EQ(p->Type(), cases[i].type);
    EXPECT_EQ(p->WidgetKind, cases[i].widgetKind);
    EXPECT_EQ(p->OptionA, 0);
    EXPECT_FALSE(p->HasRange);
    EXPECT_EQ(p->KeyCount(), 1);
    EXPECT_EQ(p->KeyTime(0), 0.0);
  }
  auto* offset = static_cast<SParam<double>*>(path_->Params.Items[0]);
  EXPECT_EQ(offset->GetDoubleValue(), 0.0);
  EXPECT_EQ(offset->Low, -offset->High);
  EXPECT_GT(offset->High, 1e300);
  EXPECT_EQ(static_cast<SParam<std::string>*>(path_->Params.Items[1])->GetStringValue(nullptr),
            "m/s|km/h|[path_length/s]");
  EXPECT_EQ(static_cast<SParam<double>*>(path_->Params.Items[2])->GetDoubleValue(), 0.0);
  EXPECT_EQ(static_cast<SParam<int>*>(path_->Params.Items[3])->GetIntValue(), 0);

  ASSERT_EQ(path_->CurveHolders.Count, 1);
  const CurveHolder& profile = Profile();
  EXPECT_EQ(profile.Name(), "Speed Profile");
  EXPECT_EQ(profile.Type(), 1);
  EXPECT_EQ(profile.InputLow, 0.0);
  EXPECT_EQ(profile.InputHigh, 1.0);
  EXPECT_EQ(profile.OutputLow, 0.0);
  EXPECT_EQ(profile.OutputHigh, 1.0);
  EXPECT_EQ(Profile().GetCurve(1)->PointCount(), 2);
  for (double x : {0.0, 0.5, 1.0}) EXPECT_EQ(profile.EvalGrey(x), 0.1) << "at " << x;

  const LayoutEntry layout[] = {{0, 0}, {1, 2}, {1, 1}, {1, 0}, {2, 0}, {1, 3}, {4, 0}};
  ASSERT_EQ(path_->ControlLayout.Count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(path_->ControlLayout[i], layout[i]) << "entry " << i;

  EXPECT_EQ(State().speedUnits.GetSelection(), 2);
  EXPECT_EQ(State().speedUnits.Count(), 3);
  EXPECT_EQ(State().unitIndex, 2);
  EXPECT_EQ(State().speedFactor, 1.0);
  EXPECT_EQ(State().pathCurve, nullptr);
  EXPECT_FALSE(State().timeBased);
  EXPECT_EQ(State().offsetValue, 0.0);
  EXPECT_EQ(State().lastDistance, 1e50);
}

TEST_F(FollowerMakeUp, FixedAnswers) {
  TList<PlugPair> accepted;
  accepted.Append({7, 7});
  path_->ListAcceptedPlugs(0, accepted);
  path_->ListAcceptedPlugs(3, accepted);
  ASSERT_EQ(accepted.Count(), 3);
  EXPECT_EQ(accepted[0], (PlugPair{7, 7}));
  EXPECT_EQ(accepted[1], (PlugPair{25, 16}));
  EXPECT_EQ(accepted[2], (PlugPair{25, 16}));

  EXPECT_EQ(path_->ParameterSetSize(1), 10);
  EXPECT_EQ(path_->ParameterSetSize(2), 15);
  EXPECT_EQ(path_->ParameterSetSize(3), -1);

  for (int what : {0, 5}) {
    path_->PreviewColour = ColourRGB{};
    path_->UpdateAppearance(what, nullptr);
    EXPECT_EQ(path_->PreviewColour.Red, 0.3f);
    EXPECT_EQ(path_->PreviewColour.Green, 0.3f);
    EXPECT_EQ(path_->PreviewColour.Blue, 0.8f);
  }

  Vec3d first(1, 2, 3);
  Vec3d second(4, 5, 6);
  EXPECT_EQ(path_->QueryVectorPair(1, &first, &second), 0);
  EXPECT_EQ(first, Vec3d(1, 2, 3));
  EXPECT_EQ(second, Vec3d(4, 5, 6));
  const VectorPair pair = path_->GetVectorPair(1);
  EXPECT_EQ(pair.First, Vec3d());
  EXPECT_EQ(pair.Second, Vec3d());

  EXPECT_EQ(path_->PostLoad(nullptr), 1);
}

TEST_F(FollowerMakeUp, ParameterSetLoaded) {
  struct Case {
    const char* name;
    int set;
    int result;
    bool passedOn;
    bool timeOffsetCleared;
  };
  const Case cases[] = {{"set 1, written before Time Offset", 1, 1, true, true},
                        {"set 2", 2, 1, true, false},
                        {"set 3", 3, 1, true, false},
                        {"set 4", 4, 1, true, false},
                        {"set 0", 0, 0, false, false},
                        {"set 5", 5, 0, true, false},
                        {"set -1", -1, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetDouble(QV_Path::kTimeOffsetParam, 2.5);
    for (int i = 0; i < 4; ++i) path_->Params.Items[i]->LoadedWith = 0;
    EXPECT_EQ(path_->ParameterSetLoaded(c.set, 7), c.result);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(path_->Params.Items[i]->LoadedWith, c.passedOn ? 7 : 0);
    EXPECT_EQ(static_cast<SParam<double>*>(path_->Params.Items[2])->GetDoubleValue(),
              c.timeOffsetCleared ? 0.0 : 2.5);
  }
}

TEST_F(FollowerMakeUp, DependencyMessagesDropThePathOnlyForAResetOfThePath) {
  std::unique_ptr<QV_Nurbs> other = NewNurbs(1, "0 0 0; 1 0 0");
  ASSERT_NE(other, nullptr);
  struct Case {
    const char* name;
    bool dependedOnBy;  // HandleDependedOnByMessage, else HandleDependsOnMessage
    DependMessage msg;
    bool aboutPath;
    bool dropped;
  };
  const Case cases[] = {
      {"depends-on reset of the path", false, kDependReset, true, true},
      {"depends-on reset of another object", false, kDependReset, false, false},
      {"depends-on change of the path", false, kDependChanged, true, false},
      {"depended-on-by reset of the path", true, kDependReset, true, true},
      {"depended-on-by reset of another object", true, kDependReset, false, false},
      {"depended-on-by change of the path", true, kDependChanged, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvaluateAt(1.0, -1);
    ASSERT_EQ(State().pathCurve, curve_.get());
    void* object = c.aboutPath ? static_cast<void*>(curve_.get()) : other.get();
    // A change the follower has not been evaluated for yet: only the host's
    // own handling of a depends-on change re-evaluates it (Update(kUpdateQuiet)).
    globalCore->SetTime(2.0);
    if (c.dependedOnBy) {
      path_->HandleDependedOnByMessage(c.msg, object, globalCore->CurrentContext);
    } else {
      path_->HandleDependsOnMessage(c.msg, object, globalCore->CurrentContext);
    }
    EXPECT_EQ(State().pathCurve, c.dropped ? nullptr : curve_.get());
    const bool reevaluated = !c.dependedOnBy && c.msg == kDependChanged;
    EXPECT_NEAR(Position().x, reevaluated ? 20.0 : 10.0, kDefaultStepMetres);
  }
}

using FollowerMotion = FollowerFixture;

// A speed profile (m/s against the distance in m) that rises and falls over 0 .. 30 m, then
// holds 0.4 m/s.
const std::vector<std::array<double, 6>> kVaryingProfile = {
    {0.0, 0.5, -1.0, 0.5, 4.0, 1.7},
    {12.0, 3.25, 9.0, 3.5, 15.0, 2.9},
    {30.0, 0.4, 26.0, 0.9, 34.0, 0.4},
};

TEST_F(FollowerMotion, DefaultsTravelTheWholePathInTenSeconds) {
  struct Case {
    const char* name;
    double seconds;
    double metres;
    double tolerance;
  };
  const Case cases[] = {{"at the start", 0.0, 0.0, 0.0},
                        {"half way at 5 s", 5.0, 50.0, kDefaultStepMetres},
                        {"the end at 10 s", 10.0, 100.0, kDefaultStepMetres},
                        {"held at the end at 20 s", 20.0, 100.0, 1e-12},
                        {"held at the end at 500 s, larger steps", 500.0, 100.0, 1e-12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvaluateAt(c.seconds, -1);
    EXPECT_EQ(State().speedFactor, kPathLength);
    EXPECT_NEAR(Position().x, c.metres, c.tolerance);
    EXPECT_EQ(Position().y, 0.0);
    EXPECT_EQ(Position().z, 0.0);
  }
}

// Each row sets the parameters and the profile, evaluates once in full at a
// time and expects a distance along the path (metres).
TEST_F(FollowerMotion, DistanceByUnitModeAndProfile) {
  enum class Shape { kFlat, kLinear };
  struct Case {
    const char* name;
    int unit;
    bool timeBased = false;
    Shape shape = Shape::kFlat;
    double value = 0.0;  // the flat profile's value
    double positionOffset = 0.0;
    double timeOffset = 0.0;
    double seconds;
    double metres;
    double tolerance = 0.0;
  };
  const double eulerExact = (std::exp(0.9) - 1.0) / 9.0;
  const Case cases[] = {
      {.name = "offset of a quarter path at time 0",
       .unit = QV_Path::kPathLengthsPerSecond,
       .value = 0.1,
       .positionOffset = 0.25,
       .seconds = 0.0,
       .metres = 25.0},
      {.name = "km/h, flat 0.9, time mode, 4 s is one metre",
       .unit = QV_Path::kKilometresPerHour,
       .timeBased = true,
       .value = 0.9,
       .seconds = 4.0,
       .metres = 1.0,
       .tolerance = 1e-9},
      {.name = "km/h offset of 3.6 is one metre",
       .unit = QV_Path::kKilometresPerHour,
       .positionOffset = 3.6,
       .seconds = 0.0,
       .metres = 1.0,
       .tolerance = 8 * kEps},
      {.name = "m/s, flat 2, position mode, 3 s",
       .unit = QV_Path::kMetresPerSecond,
       .value = 2.0,
       .seconds = 3.0,
       .metres = 6.0,
       .tolerance = 2e-4},
      {.name = "a zero profile creeps at 1e-10 per second",
       .unit = QV_Path::kMetresPerSecond,
       .seconds = 1.0,
       .metres = 1e-10,
       .tolerance = kPathLength * kEps},
      {.name = "a negative profile creeps the same in position mode",
       .unit = QV_Path::kMetresPerSecond,
       .value = -3.0,
       .seconds = 1.0,
       .metres = 1e-10,
       .tolerance = kPathLength * kEps},
      {.name = "position mode reads the profile at the position",
       .unit = QV_Path::kMetresPerSecond,
       .shape = Shape::kLinear,
       .seconds = 1.0,
       .metres = eulerExact,
       .tolerance = 1e-4 * eulerExact},
      {.name = "time mode reads the profile at the time",
       .unit = QV_Path::kMetresPerSecond,
       .timeBased = true,
       .shape = Shape::kLinear,
       .seconds = 1.0,
       .metres = 0.55,
       .tolerance = 1e-12},
      {.name = "time offset adds to the scene time",
       .unit = QV_Path::kMetresPerSecond,
       .timeBased = true,
       .value = 0.5,
       .timeOffset = 4.0,
       .seconds = 2.0,
       .metres = 3.0,
       .tolerance = 1e-12},
      {.name = "negative time, position mode, takes no step",
       .unit = QV_Path::kMetresPerSecond,
       .value = 0.5,
       .positionOffset = 2.0,
       .timeOffset = -5.0,
       .seconds = 1.0,
       .metres = 2.0},
      {.name = "negative time, time mode, integrates backwards",
       .unit = QV_Path::kMetresPerSecond,
       .timeBased = true,
       .value = 0.1,
       .positionOffset = 1.0,
       .timeOffset = -3.0,
       .seconds = 1.0,
       .metres = 0.8,
       .tolerance = 1e-12},
      {.name = "time mode backwards past the start holds the start",
       .unit = QV_Path::kMetresPerSecond,
       .timeBased = true,
       .value = 0.1,
       .timeOffset = -3.0,
       .seconds = 1.0,
       .metres = 0.0},
      {.name = "past the end holds the end",
       .unit = QV_Path::kMetresPerSecond,
       .value = 0.1,
       .positionOffset = 250.0,
       .seconds = 0.0,
       .metres = 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUnit(c.unit);
    SetInt(QV_Path::kTimeBasedParam, c.timeBased ? 1 : 0);
    SetDouble(QV_Path::kPositionOffsetParam, c.positionOffset);
    SetDouble(QV_Path::kTimeOffsetParam, c.timeOffset);
    if (c.shape == Shape::kFlat) {
      SetFlatProfile(c.value);
    } else {
      // v = 0.1 + 0.9 x on 0 .. 1: handles a third of the way along the line.
      SetProfile(
          {{0.0, 0.1, -1.0 / 3, -0.2, 1.0 / 3, 0.4}, {1.0, 1.0, 2.0 / 3, 0.7, 4.0 / 3, 1.3}});
    }
    EvaluateAt(c.seconds, -1);
    EXPECT_NEAR(Position().x, c.metres, c.tolerance);
  }
}

// Position mode takes exactly the Euler steps that cover the time: the least
// n with n h >= t, h = max(1e-6 t, 1e-4), the last step unshortened. With a
// flat profile v (m/s) the distance is then v n h; at an exact multiple of
// the step (10 s at 2 m/s) that is the exact distance, not one step more.
// Reference: n from the quotient in long double, which holds t / h to far
// better than the distance to the next integer for these times.
TEST_F(FollowerMotion, PositionModeStepsCoverTheTimeExactly) {
  struct Case {
    const char* name;
    double seconds;
    double speed;
  };
  const Case cases[] = {
      {"10 s at 2 m/s: 20 m", 10.0, 2.0},
      {"1 s at 2 m/s", 1.0, 2.0},
      {"0.3 s at 2 m/s", 0.3, 2.0},
      {"one step", 1e-4, 2.0},
      {"two and a half steps take three", 2.5e-4, 2.0},
      {"500 s, steps of 5e-4 s", 500.0, 0.1},
      {"123.456 s, steps of 1.23456e-4 s", 123.456, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUnit(0);
    SetInt(QV_Path::kTimeBasedParam, 0);
    SetFlatProfile(c.speed);
    EvaluateAt(c.seconds, -1);
    const double h = std::max(1e-6 * c.seconds, 1e-4);
    const long double steps = std::ceil(static_cast<long double>(c.seconds) / h);
    const double metres = static_cast<double>(steps * h * c.speed);
    // n additions of v h round by about n ulps of the distance.
    EXPECT_NEAR(Position().x, metres, 1e-9 * std::max(1.0, metres));
  }
  EXPECT_NEAR(Position().x, 0.1 * 123.456, 1e-4 * 0.1) << "within a step of v t";
}

// Position mode's distances pinned bit for bit (hex literals from the follower as it recomputed
// every frame from t = 0), over a profile whose speed changes with the distance, so that every
// step's rounding shows, and times on both sides of 100 s, where the step starts to grow.
TEST_F(FollowerMotion, PositionModeDistancesArePinnedBitForBit) {
  struct Case {
    double seconds;
    double metres;
  };
  const Case cases[] = {
      {0.0, 0x1.3333333333333p-2},     {1e-4, 0x1.3342ae2c1d24fp-2},
      {1.0 / 24, 0x1.4c936ee73b3cp-2}, {0.5, 0x1.3ce289542bf2ep-1},
      {1.0, 0x1.fb33029b0d211p-1},     {2.5, 0x1.4300e5e19ba44p+1},
      {7.0, 0x1.aeaca151774ebp+3},     {9.99, 0x1.4b1cad12df385p+4},
      {10.0, 0x1.4b69314ff98fcp+4},    {41.0 / 24, 0x1.a04751f096ad7p+0},
      {50.0, 0x1.4fcf927fde412p+5},    {99.99, 0x1.efc76158dac5ap+5},
      {100.0, 0x1.efcf927fc43d2p+5},   {100.5, 0x1.f16941326611p+5},
      {180.25, 0x1.784e44305a096p+6},
  };
  SetUnit(0);
  SetInt(QV_Path::kTimeBasedParam, 0);
  SetDouble(QV_Path::kPositionOffsetParam, 0.3);
  SetProfile(kVaryingProfile);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s");
    EvaluateAt(c.seconds, -1);
    EXPECT_EQ(State().lastDistance, c.metres) << std::hexfloat << State().lastDistance;
  }
}

// Whatever order the times come in, position mode gives the distance that a fresh follower
// evaluated at that time alone gives, bit for bit: frames played forward, the same frame again,
// steps back, jumps past 100 s (where the step grows with the time), and edits of the offset,
// the time offset and the profile in between.
TEST_F(FollowerMotion, PositionModeGivesAFreshFollowersDistanceInAnyOrder) {
  struct Settings {
    double offset = 0.3;
    double timeOffset = 0.0;
    std::vector<std::array<double, 6>> profile = kVaryingProfile;
  } settings;
  auto apply = [](PreviewObject& path, const Settings& with) {
    static_cast<SParam<std::string>*>(path.Params.Items[QV_Path::kSpeedUnitParam])
        ->SetValue(UnitString(0), nullptr);
    static_cast<SParam<int>*>(path.Params.Items[QV_Path::kTimeBasedParam])->SetValue(0, nullptr);
    static_cast<SParam<double>*>(path.Params.Items[QV_Path::kPositionOffsetParam])
        ->SetValue(with.offset, nullptr);
    static_cast<SParam<double>*>(path.Params.Items[QV_Path::kTimeOffsetParam])
        ->SetValue(with.timeOffset, nullptr);
    std::vector<double> flat;
    for (const auto& p : with.profile) flat.insert(flat.end(), p.begin(), p.end());
    path.CurveHolders.Items[0]->GetCurve(1)->SetPoints(
        reinterpret_cast<const double(*)[6]>(flat.data()), static_cast<int>(with.profile.size()));
  };
  auto fresh = [&](double seconds) {
    std::unique_ptr<Plugged> object(MoverLibrary().Create(1));
    auto* path = static_cast<PreviewObject*>(object.get());
    path->SetSubPlug(0, curve_.get());
    apply(*path, settings);
    globalCore->SetTime(seconds);
    path->Update(kUpdateEverything, globalCore->CurrentContext);
    return qv::path::StateOf(*path).lastDistance;
  };
  apply(*path_, settings);
  struct Step {
    double seconds;
    int change;
    void (*edit)(Settings&);
  };
  std::vector<Step> steps;
  for (int frame = 0; frame <= 60; ++frame) steps.push_back({frame / 24.0, -1, nullptr});
  const Step more[] = {
      {2.5, -3, nullptr},
      {2.5, -1, nullptr},
      {2.5 - 1.0 / 24, -1, nullptr},
      {2.5 - 1.0 / 24 + 1e-9, -3, nullptr},
      {7.25, -1, nullptr},
      {7.25 + 1.0 / 24, -1, [](Settings& s) { s.offset = 1.75; }},
      {7.25 + 2.0 / 24, -1, nullptr},
      {7.25 + 3.0 / 24, QV_Path::kTimeOffsetParam, [](Settings& s) { s.timeOffset = 0.5; }},
      {7.25 + 4.0 / 24, -1, nullptr},
      {7.25 + 5.0 / 24, -3, [](Settings& s) { s.profile[1][1] = 2.0; }},
      {7.25 + 6.0 / 24, -1, nullptr},
      {99.99, -1, nullptr},
      {100.5, -1, nullptr},
      {100.5 + 1.0 / 24, -1, nullptr},
      {3.0, -1, nullptr},
      {3.0 + 1.0 / 24, -1, nullptr},
  };
  steps.insert(steps.end(), std::begin(more), std::end(more));
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.seconds << " s, change " << step.change);
    if (step.edit != nullptr) {
      step.edit(settings);
      apply(*path_, settings);
    }
    EvaluateAt(step.seconds, step.change);
    const double expected = fresh(step.seconds);
    EXPECT_EQ(State().lastDistance, expected)
        << std::hexfloat << State().lastDistance << " against " << expected;
  }
}

TEST_F(FollowerMotion, PastTheEndIsRememberedUnclamped) {
  SetUnit(0);
  SetDouble(QV_Path::kPositionOffsetParam, 250.0);
  EvaluateAt(0.0, -1);
  EXPECT_EQ(Position(), Vec3d(100, 0, 0));
  EXPECT_EQ(State().lastDistance, 250.0);
  // The same unclamped distance again: no placement, no notification.
  const Matrix marker = Matrix::Translation({7, 7, 7});
  path_->ObjectMatrix = marker;
  const int messages = listener_.messages;
  EvaluateAt(0.0, -3);
  EXPECT_EQ(path_->ObjectMatrix, marker);
  EXPECT_EQ(listener_.messages, messages);
  // Another distance past the end places again, at the same end point.
  SetDouble(QV_Path::kPositionOffsetParam, 300.0);
  EvaluateAt(0.0, 0);
  EXPECT_EQ(Position(), Vec3d(100, 0, 0));
  EXPECT_EQ(State().lastDistance, 300.0);
}

TEST_F(FollowerMotion, TheSameDistancePlacesOnceAndQuietlyNotifiesNothing) {
  EvaluateAt(5.0, -1);
  const int afterFirst = listener_.messages;
  EXPECT_EQ(afterFirst, 1);
  // An editor's transform stands in for the placement: it survives every
  // evaluation that finds the distance unchanged.
  const Matrix marker = Matrix::Translation({7, 7, 7});
  path_->ObjectMatrix = marker;
  EvaluateAt(5.0, -3);
  EXPECT_EQ(path_->ObjectMatrix, marker);
  EXPECT_EQ(listener_.messages, afterFirst);
  EvaluateAt(5.0, -1);
  EXPECT_EQ(path_->ObjectMatrix, marker);
  EXPECT_EQ(listener_.messages, afterFirst + 1);
  // A new time places again and resets orientation and scale.
  path_->Rotate({0, 0, 1}, 0.5, nullptr, nullptr);
  path_->Scale({2, 2, 2}, nullptr, nullptr);
  EvaluateAt(6.0, -3);
  EXPECT_NEAR(Position().x, 60.0, kDefaultStepMetres);
  EXPECT_EQ(path_->ObjectMatrix.Row(0), Vec3d(1, 0, 0));
  EXPECT_EQ(path_->ObjectMatrix.Row(1), Vec3d(0, 1, 0));
  EXPECT_EQ(path_->ObjectMatrix.Row(2), Vec3d(0, 0, 1));
  EXPECT_EQ(path_->InverseMatrix.Row(3), -Position());
}

TEST_F(FollowerMotion, EditorTranslationStaysUntilTheDistanceChanges) {
  EvaluateAt(5.0, -1);
  const Vec3d placed = Position();
  path_->Translate({0, 10, 0}, nullptr, nullptr);  // evaluates with -2
  EXPECT_EQ(Position(), placed + Vec3d(0, 10, 0));
  path_->TransformEnd();
  EXPECT_EQ(Position(), placed + Vec3d(0, 10, 0));
  EvaluateAt(7.0, -2);
  EXPECT_NEAR(Position().x, 70.0, kDefaultStepMetres);
  EXPECT_EQ(Position().y, 0.0);
}

TEST_F(FollowerMotion, LosingThePathNotifiesOnceAndStays) {
  std::unique_ptr<Plugged> mover(MoverLibrary().Create(0));
  ASSERT_NE(mover, nullptr);
  struct Case {
    const char* name;
    Plugged* replacement;
  };
  const Case cases[] = {{"reference cleared", nullptr},
                        {"an object of another class", mover.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    path_->SetSubPlug(0, curve_.get());
    EvaluateAt(5.0, -1);
    ASSERT_EQ(State().pathCurve, curve_.get());
    const Vec3d placed = Position();
    const int messages = listener_.messages;
    path_->SetSubPlug(0, c.replacement);
    EvaluateAt(8.0, -3);
    EXPECT_EQ(State().pathCurve, nullptr);
    EXPECT_EQ(listener_.messages, messages + 1);
    EXPECT_EQ(Position(), placed);
    EvaluateAt(9.0, -3);
    EXPECT_EQ(listener_.messages, messages + 1);
    EXPECT_EQ(Position(), placed);
  }
}

TEST_F(FollowerMotion, EachChangeCodeReReadsOnlyItsOwnParameters) {
  struct Case {
    const char* name;
    int change;
    bool unit;
    bool offset;
    bool mode;
  };
  const Case cases[] = {{"-1 everything", -1, true, true, true},
                        {"0 Position Offset", 0, false, true, false},
                        {"1 Speed Unit", 1, true, false, false},
                        {"3 Profile is time based?", 3, false, false, true},
                        {"2 Time Offset", 2, false, false, false},
                        {"-2 after an editor transform", -2, false, false, false},
                        {"-3 quiet", -3, false, false, false},
                        {"another index", 7, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUnit(2);
    SetDouble(QV_Path::kPositionOffsetParam, 0.0);
    SetInt(QV_Path::kTimeBasedParam, 0);
    EvaluateAt(1.0, -1);
    SetUnit(0);
    SetDouble(QV_Path::kPositionOffsetParam, 0.5);
    SetInt(QV_Path::kTimeBasedParam, 1);
    EvaluateAt(1.0, c.change);
    EXPECT_EQ(State().unitIndex, c.unit ? 0 : 2);
    EXPECT_EQ(State().speedFactor, c.unit ? 1.0 : kPathLength);
    EXPECT_EQ(State().offsetValue, c.offset ? 0.5 : 0.0);
    EXPECT_EQ(State().timeBased, c.mode);
  }
}

TEST_F(FollowerMotion, TimeOffsetAloneMovesWithoutReReading) {
  EvaluateAt(2.0, -1);
  EXPECT_NEAR(Position().x, 20.0, kDefaultStepMetres);
  SetDouble(QV_Path::kTimeOffsetParam, 3.0);
  SetDouble(QV_Path::kPositionOffsetParam, 0.5);
  SetUnit(0);
  EvaluateAt(2.0, QV_Path::kTimeOffsetParam);
  EXPECT_NEAR(Position().x, 50.0, kDefaultStepMetres);
  EXPECT_EQ(State().offsetValue, 0.0);
  EXPECT_EQ(State().unitIndex, 2);
}

TEST_F(FollowerMotion, UnitRefreshedWhilePathInvalidGivesFactorZero) {
  auto setDegree = [&](int degree) {
    static_cast<SParam<int>*>(curve_->Params.Items[0])->SetValue(degree, nullptr);
    curve_->Update(0, nullptr);
  };
  EvaluateAt(5.0, -1);
  const Vec3d placed = Position();
  EXPECT_NEAR(placed.x, 50.0, kDefaultStepMetres);

  setDegree(0);
  ASSERT_FALSE(curve_->IsCurveValid());
  EvaluateAt(6.0, QV_Path::kSpeedUnitParam);
  EXPECT_EQ(State().speedFactor, 0.0);
  EXPECT_EQ(Position(), placed);  // no movement while invalid

  setDegree(1);
  ASSERT_TRUE(curve_->IsCurveValid());
  EvaluateAt(6.0, QV_Path::kTimeOffsetParam);
  EXPECT_EQ(Position(), Vec3d(0, 0, 0));
  EvaluateAt(6.0, -3);
  EXPECT_EQ(Position(), Vec3d(0, 0, 0));
  EvaluateAt(6.0, QV_Path::kSpeedUnitParam);
  EXPECT_NEAR(Position().x, 60.0, kDefaultStepMetres);
}

TEST_F(FollowerMotion, ThePathsTransformCarriesThePoint) {
  curve_->ObjectMatrix = Matrix::Translation({0, 0, 50});
  curve_->InverseMatrix = Matrix::Translation({0, 0, -50});
  EvaluateAt(5.0, -1);
  EXPECT_NEAR(Position().x, 50.0, kDefaultStepMetres);
  EXPECT_EQ(Position().y, 0.0);
  EXPECT_EQ(Position().z, 50.0);
}

TEST_F(FollowerMotion, TheLengthIsMeasuredOnlyWhenTheUnitIsRefreshed) {
  EvaluateAt(5.0, -1);
  static_cast<SParam<std::string>*>(curve_->Params.Items[1])->SetValue("0 0 0; 200 0 0", nullptr);
  curve_->Update(1, nullptr);
  EvaluateAt(6.0, -3);
  EXPECT_NEAR(Position().x, 60.0, kDefaultStepMetres);  // the factor of 100 m still
  EvaluateAt(6.0, -1);
  EXPECT_NEAR(Position().x, 120.0, 2 * kDefaultStepMetres);
}

TEST_F(FollowerMotion, SetPositionIgnoresItsVectorAndEvaluatesEverything) {
  SetDouble(QV_Path::kPositionOffsetParam, 0.3);
  EXPECT_EQ(path_->SetPosition({9, 9, 9}, globalCore->CurrentContext), 1);
  EXPECT_EQ(State().offsetValue, 0.3);
  EXPECT_EQ(Position(), Vec3d(30, 0, 0));
  EXPECT_EQ(path_->PreviewColour.Blue, 0.8f);
}

// Neither mode allocates: the time mode's integrator reads the process's one weight table.
TEST_F(FollowerMotion, AnEvaluationAllocatesNothing) {
  struct Case {
    const char* name;
    bool timeBased;
    long allocations;
  };
  const Case cases[] = {{"position mode", false, 0}, {"time mode", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetInt(QV_Path::kTimeBasedParam, c.timeBased ? 1 : 0);
    EvaluateAt(3.0, -1);
    // A full refresh re-reads the unit through the choice list too.
    for (int change : {QV_Path::kTimeOffsetParam, -1}) {
      for (double seconds : {4.0, 4.0, 5.0}) {
        globalCore->SetTime(seconds);
        const long before = AllocationCount();
        path_->Update(change, globalCore->CurrentContext);
        EXPECT_EQ(AllocationCount() - before, c.allocations)
            << "change " << change << " at " << seconds << " s";
      }
    }
    EXPECT_NEAR(Position().x, 50.0, kDefaultStepMetres);
  }
}

}  // namespace
