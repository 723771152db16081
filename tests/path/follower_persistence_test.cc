// SPDX-License-Identifier: Apache-2.0
// Tests of saving and loading path followers through the host's records.
//
// The follower answers ParameterSetSize as the mover does (10 and 15) with
// only four parameters; the host reads no more than the object has, which
// these records check (under the asan preset also for memory errors).
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "host/mojo/streams.h"
#include "tests/path/follower_fixture.h"

namespace {

using FollowerPersistence = FollowerFixture;
using qv::path::StateOf;

// Sets every parameter, the profile and the reference away from their defaults.
void MakeDistinct(PreviewObject& path) {
  static_cast<SParam<double>*>(path.Params.Items[QV_Path::kPositionOffsetParam])
      ->SetKeys({{0.0, 0.1}, {10.0, 0.3}});
  static_cast<SParam<std::string>*>(path.Params.Items[QV_Path::kSpeedUnitParam])
      ->SetValue(UnitString(1), nullptr);
  static_cast<SParam<double>*>(path.Params.Items[QV_Path::kTimeOffsetParam])
      ->SetValue(1.5, nullptr);
  static_cast<SParam<int>*>(path.Params.Items[QV_Path::kTimeBasedParam])->SetValue(1, nullptr);
  const double points[3][6] = {{0.0, 2.0, -0.1, 2.0, 0.2, 2.5},
                               {0.5, 4.0, 0.4, 4.0, 0.6, 4.0},
                               {1.0, 1.0, 0.8, 1.5, 1.2, 0.5}};
  path.CurveHolders.Items[0]->GetCurve(1)->SetPoints(points, 3);
}

std::unique_ptr<Plugged> NewFollower() {
  return std::unique_ptr<Plugged>(MoverLibrary().Create(1));
}

TEST_F(FollowerPersistence, ASavedFollowerLoadsBackWhole) {
  MakeDistinct(*path_);
  MojoOutputStream out;
  EXPECT_EQ(path_->Save(out), 1);

  std::unique_ptr<Plugged> copyObject = NewFollower();
  ASSERT_NE(copyObject, nullptr);
  auto* copy = static_cast<PreviewObject*>(copyObject.get());
  MojoInputStream in(out.Records());
  ASSERT_EQ(copy->Load(in), 1) << in.Error;
  TList<Plugged*> loaded;
  loaded.Append(curve_.get());
  EXPECT_EQ(copy->PostLoad(&loaded), 1);
  EXPECT_EQ(copy->ObjectRefs.Refs[0], curve_.get());

  auto* offset = static_cast<SParam<double>*>(copy->Params.Items[QV_Path::kPositionOffsetParam]);
  ASSERT_EQ(offset->KeyCount(), 2);
  EXPECT_EQ(offset->Keys()[1].Value, 0.3);
  EXPECT_EQ(static_cast<SParam<std::string>*>(copy->Params.Items[QV_Path::kSpeedUnitParam])
                ->GetStringValue(nullptr),
            UnitString(1));
  EXPECT_EQ(
      static_cast<SParam<double>*>(copy->Params.Items[QV_Path::kTimeOffsetParam])->GetDoubleValue(),
      1.5);
  EXPECT_EQ(static_cast<SParam<int>*>(copy->Params.Items[QV_Path::kTimeBasedParam])->GetIntValue(),
            1);
  for (double x : {-1.0, 0.0, 0.3, 0.5, 0.77, 1.0, 2.0}) {
    EXPECT_EQ(copy->CurveHolders.Items[0]->EvalGrey(x), Profile().EvalGrey(x)) << "at " << x;
  }

  // The loaded follower moves as the original; its own state comes back
  // with the first full evaluation, not from the record.
  EXPECT_EQ(StateOf(*copy).lastDistance, 1e50);
  EvaluateAt(3.0, -1);
  copy->Update(kUpdateEverything, globalCore->CurrentContext);
  EXPECT_TRUE(StateOf(*copy).timeBased);
  EXPECT_EQ(StateOf(*copy).unitIndex, 1);
  EXPECT_EQ(copy->ObjectMatrix, path_->ObjectMatrix);
  EXPECT_GT(Position().x, 0.0);
}

TEST_F(FollowerPersistence, RecordsThatClaimMoreParametersThanTheFollowerHas) {
  MakeDistinct(*path_);
  MojoOutputStream out;
  ASSERT_EQ(path_->Save(out), 1);
  const nlohmann::json saved = out.Records();
  ASSERT_TRUE(saved.is_array() && saved.size() == 1);
  ASSERT_EQ(saved[0]["params"].size(), 4u);

  struct Case {
    const char* name;
    int set;
    int extraEntries;  // entries appended after the four real ones
    int keptEntries;   // of the four real ones, how many the record holds
    bool timeOffsetCleared;
  };
  const Case cases[] = {
      {"set 2 (15 parameters) with fifteen entries", 2, 11, 4, false},
      {"set 1 (10 parameters) with ten entries", 1, 6, 4, true},
      {"set 2 with only two entries", 2, 0, 2, false},
      {"an unknown set with fifteen entries", 9, 11, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json records = saved;
    nlohmann::json& record = records[0];
    record["parameterSet"] = c.set;
    nlohmann::json& params = record["params"];
    params.erase(params.begin() + c.keptEntries, params.end());
    // Entries no follower parameter matches: reading any of them would fail the load.
    for (int i = 0; i < c.extraEntries; ++i) {
      params.push_back({{"label", "Not a follower parameter"},
                        {"type", "no such type"},
                        {"keys", "not keys"},
                        {"driver", nullptr}});
    }

    std::unique_ptr<Plugged> copyObject = NewFollower();
    ASSERT_NE(copyObject, nullptr);
    auto* copy = static_cast<PreviewObject*>(copyObject.get());
    MojoInputStream in(records);
    ASSERT_EQ(copy->Load(in), 1) << in.Error;
    auto* offset = static_cast<SParam<double>*>(copy->Params.Items[QV_Path::kPositionOffsetParam]);
    EXPECT_EQ(offset->KeyCount(), 2);
    EXPECT_EQ(static_cast<SParam<std::string>*>(copy->Params.Items[QV_Path::kSpeedUnitParam])
                  ->GetStringValue(nullptr),
              UnitString(1));
    // Entries the record does not hold keep their initial values.
    const double timeOffset =
        static_cast<SParam<double>*>(copy->Params.Items[QV_Path::kTimeOffsetParam])
            ->GetDoubleValue();
    const int timeBasedValue =
        static_cast<SParam<int>*>(copy->Params.Items[QV_Path::kTimeBasedParam])->GetIntValue();
    if (c.keptEntries == 4) {
      EXPECT_EQ(timeOffset, c.timeOffsetCleared ? 0.0 : 1.5);
      EXPECT_EQ(timeBasedValue, 1);
    } else {
      EXPECT_EQ(timeOffset, 0.0);
      EXPECT_EQ(timeBasedValue, 0);
    }
  }
}

}  // namespace
