// Tests of the mover's saving and loading: round trips, PostLoad, the loading flag, old parameter
// sets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tools/qvhost/scene/scene_file.h"
#include "host/mojo/streams.h"
#include "tests/mover/mover_support.h"

namespace {

using mover_test::NewHostObject;
using mover_test::NewMover;
using mover_test::PlanetScope;
using mover_test::SetInt;
using mover_test::SetVec;
using mover_test::Stored;
using mover_test::VecNear;

constexpr double kRadius = 6371000.0;

// Three movers and a camera with references between them: A stands on the
// planet; B stands upright over A, points at C and drives the camera; C
// stands upright over B, points at A and has a scale and a pivot. D is
// placed relative to A.
struct Scene {
  std::unique_ptr<QV_Mover> a = NewMover();
  std::unique_ptr<QV_Mover> b = NewMover();
  std::unique_ptr<QV_Mover> c = NewMover();
  std::unique_ptr<QV_Mover> d = NewMover();
  std::unique_ptr<Camera> camera = std::make_unique<Camera>();

  static constexpr int kMovers = 4;
  QV_Mover* Mover(int i) const {
    QV_Mover* movers[kMovers] = {a.get(), b.get(), c.get(), d.get()};
    return movers[i];
  }
  void Name() {
    const char* names[kMovers] = {"Mover A", "Mover B", "Mover C", "Mover D"};
    for (int i = 0; i < kMovers; ++i) Mover(i)->ObjectName = names[i];
    camera->ObjectName = "Camera";
  }
  void Connect() {
    b->SetSubPlug(QV_Mover::kVerticalRef, a.get());
    b->SetSubPlug(QV_Mover::kPointsToRef, c.get());
    b->SetSubPlug(QV_Mover::kObjectRef, camera.get());
    c->SetSubPlug(QV_Mover::kPointsToRef, a.get());
    c->SetSubPlug(QV_Mover::kVerticalRef, b.get());
    d->SetSubPlug(QV_Mover::kRelativeRef, a.get());
  }
  void Evaluate() {
    for (QV_Mover* m : {a.get(), c.get(), b.get(), d.get()}) m->Update(-1, nullptr);
  }
};

void Build(Scene& s) {
  s.Name();
  s.Connect();
  for (int i = 0; i < Scene::kMovers; ++i) s.Mover(i)->PostLoad(nullptr);
  SetVec(*s.a, QV_Mover::kRelativeLongLatHeightParam, Vec3d(8.5, 47.25, 30.0));
  s.a->Update(QV_Mover::kRelativeLongLatHeightParam, nullptr);
  SetVec(*s.a, QV_Mover::kPointsToOffsetParam, Vec3d(0, 0, 1e7));
  SetVec(*s.b, QV_Mover::kRelativeLongLatHeightParam, Vec3d(8.5001, 47.25, 32.0));
  s.b->Update(QV_Mover::kRelativeLongLatHeightParam, nullptr);
  SetVec(*s.b, QV_Mover::kVerticalOffsetParam, Vec3d(0, 0, -6e6));
  SetInt(*s.b, QV_Mover::kVerticalIsPrimaryParam, 0);
  SetVec(*s.c, QV_Mover::kRelativeLongLatHeightParam, Vec3d(8.4999, 47.2501, 25.0));
  s.c->Update(QV_Mover::kRelativeLongLatHeightParam, nullptr);
  SetVec(*s.c, QV_Mover::kVerticalOffsetParam, Vec3d(0, 0, 50));
  SetInt(*s.c, QV_Mover::kVerticalOppositeParam, 0);
  SetVec(*s.c, QV_Mover::kScaleParam, Vec3d(2, 1, 0.5));
  SetVec(*s.c, QV_Mover::kPivotParam, Vec3d(0.5, 0, 0));
  SetInt(*s.c, QV_Mover::kPointsToSeaLevelParam, 1);
  SetVec(*s.d, QV_Mover::kRelativeOffsetParam, Vec3d(5, 0, 2));
  s.Evaluate();
  s.Evaluate();
}

std::string SaveText(Scene& s) {
  MojoOutputStream out;
  for (int i = 0; i < Scene::kMovers; ++i) EXPECT_EQ(s.Mover(i)->Save(out), 1);
  EXPECT_EQ(s.camera->Save(out), 1);
  return RecordsToText(out.Records());
}

void Restore(Scene& s, const std::string& text) {
  auto in = MojoInputStream::FromText(text);
  ASSERT_TRUE(in->Error.empty()) << in->Error;
  for (int i = 0; i < Scene::kMovers; ++i) ASSERT_EQ(s.Mover(i)->Load(*in), 1) << in->Error;
  ASSERT_EQ(s.camera->Load(*in), 1) << in->Error;
  TList<Plugged*> loaded;
  for (int i = 0; i < Scene::kMovers; ++i) loaded.Append(s.Mover(i));
  loaded.Append(s.camera.get());
  for (int i = 0; i < Scene::kMovers; ++i) {
    EXPECT_TRUE(s.Mover(i)->loading);
    EXPECT_EQ(s.Mover(i)->PostLoad(&loaded), 1);
    EXPECT_FALSE(s.Mover(i)->loading);
  }
}

// Save (as text), load into new objects, PostLoad, evaluate: the transforms
// and parameters come back bit for bit. Each full update passes every
// offset once through longitude, latitude and height and back, so the
// original takes the same two full updates that the loaded scene takes
// (PostLoad's and one more).
//
// D, placed relative to A, comes back to rounding only: the intake runs
// before the references are taken up, so PostLoad's update passes its
// offset once through a height over the ground (its reference not yet
// cached) where the original passed it through a distance from A's origin.
TEST(MoverPersistence, SavedSceneComesBackBitForBit) {
  PlanetScope planet(kRadius, 3.0, {Mountain{8.0, 47.0, 2500.0, 1.5}});
  Scene original;
  Build(original);
  const std::string text = SaveText(original);
  original.Evaluate();
  original.Evaluate();

  Scene restored;
  Restore(restored, text);
  restored.Evaluate();

  EXPECT_EQ(restored.b->objectRef, restored.camera.get());
  EXPECT_EQ(restored.b->pointsToRef, restored.c.get());
  EXPECT_EQ(restored.c->verticalRef, restored.b.get());
  EXPECT_EQ(restored.d->relativeRef, restored.a.get());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(original.Mover(i)->GetName());
    QV_Mover& was = *original.Mover(i);
    QV_Mover& is = *restored.Mover(i);
    EXPECT_EQ(is.GetName(), was.GetName());
    EXPECT_TRUE(is.ObjectMatrix == was.ObjectMatrix);
    EXPECT_TRUE(is.InverseMatrix == was.InverseMatrix);
    EXPECT_EQ(is.position, was.position);
    for (int p = 0; p < QV_Mover::kParamCount; ++p) {
      SCOPED_TRACE(p);
      if (is.Params.Items[p]->Type() == ParamType::kVec3d) {
        EXPECT_EQ(Stored(is, p), Stored(was, p));
      } else {
        EXPECT_EQ(mover_test::IntParam(is, p).GetIntValue(),
                  mover_test::IntParam(was, p).GetIntValue());
      }
    }
  }
  EXPECT_TRUE(restored.camera->ObjectMatrix == original.camera->ObjectMatrix);
  EXPECT_TRUE(restored.camera->InverseMatrix == original.camera->InverseMatrix);
  EXPECT_EQ(restored.camera->Position, original.camera->Position);

  EXPECT_TRUE(VecNear(restored.d->position, original.d->position, 1e-8));
  EXPECT_TRUE(VecNear(Stored(*restored.d, QV_Mover::kRelativeOffsetParam),
                      Stored(*original.d, QV_Mover::kRelativeOffsetParam), 1e-8));
}

// After PostLoad each "Long / Lat / Height" follows its group's "Offset",
// whatever was stored for it.
TEST(MoverPersistence, PostLoadRewritesTheTriplesFromTheOffsets) {
  auto mover = mover_test::NewReadyMover();
  ASSERT_NE(mover, nullptr);
  SetInt(*mover, QV_Mover::kVerticalSeaLevelParam, 1);
  SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(0, kRadius + 40, 0));
  SetVec(*mover, QV_Mover::kVerticalOffsetParam, Vec3d(kRadius + 70, 0, 0));
  SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(0, 0, kRadius + 90));
  mover->Update(-1, nullptr);
  MojoOutputStream out;
  ASSERT_EQ(mover->Save(out), 1);
  nlohmann::json records = out.Records();
  for (int p : {QV_Mover::kPointsToLongLatHeightParam, QV_Mover::kVerticalLongLatHeightParam,
                QV_Mover::kRelativeLongLatHeightParam}) {
    records[0]["params"][p]["keys"] = nlohmann::json::parse("[[0.0, [1.0, 2.0, 3.0]]]");
  }

  auto loaded = NewMover();
  MojoInputStream in(records);
  ASSERT_EQ(loaded->Load(in), 1) << in.Error;
  EXPECT_EQ(Stored(*loaded, QV_Mover::kPointsToLongLatHeightParam), Vec3d(1, 2, 3));
  loaded->PostLoad(nullptr);
  EXPECT_TRUE(
      VecNear(Stored(*loaded, QV_Mover::kPointsToLongLatHeightParam), Vec3d(0, 0, 40), 1e-8));
  EXPECT_TRUE(
      VecNear(Stored(*loaded, QV_Mover::kVerticalLongLatHeightParam), Vec3d(90, 0, 70), 1e-8));
  EXPECT_TRUE(
      VecNear(Stored(*loaded, QV_Mover::kRelativeLongLatHeightParam), Vec3d(0, 90, 90), 1e-8));
  // PostLoad's full update placed it.
  EXPECT_TRUE(VecNear(loaded->position, Vec3d(0, 0, kRadius + 90), 1e-8));
}

TEST(MoverPersistence, LoadingLastsUntilTheFirstPostLoad) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  EXPECT_TRUE(mover->loading);
  for (int change : {-1, -2, -3, 1, 9}) mover->Update(change, nullptr);
  EXPECT_TRUE(mover->loading);
  EXPECT_EQ(mover->PostLoad(nullptr), 1);
  EXPECT_FALSE(mover->loading);
  mover->PostLoad(nullptr);
  EXPECT_FALSE(mover->loading);
  // PostLoad registers on the core's main scene object.
  EXPECT_TRUE(mover->DependsOn(globalCore->MainSceneObject));
}

// Load and Save pass on the host base's result: a stream that ends early,
// a damaged record or a full medium gives 0.
TEST(MoverPersistence, LoadAndSaveReportTheHostsFailures) {
  auto mover = mover_test::NewReadyMover();
  ASSERT_NE(mover, nullptr);
  SetVec(*mover, QV_Mover::kPivotParam, Vec3d(1, 2, 3));
  MojoOutputStream out;
  ASSERT_EQ(mover->Save(out), 1);
  const std::string text = RecordsToText(out.Records());

  {
    SCOPED_TRACE("truncated text");
    auto in = MojoInputStream::FromText(text.substr(0, text.size() / 2));
    auto loaded = NewMover();
    EXPECT_EQ(loaded->Load(*in), 0);
    EXPECT_EQ(Stored(*loaded, QV_Mover::kPivotParam), Vec3d(0, 0, 0));
  }
  {
    SCOPED_TRACE("a damaged record");
    nlohmann::json records = out.Records();
    records[0]["params"][QV_Mover::kRelativeOffsetParam]["keys"] =
        nlohmann::json::parse("[[0.0, [1.0]]]");
    MojoInputStream in(records);
    auto loaded = NewMover();
    EXPECT_EQ(loaded->Load(in), 0);
    EXPECT_FALSE(in.Error.empty());
    EXPECT_EQ(Stored(*loaded, QV_Mover::kPivotParam), Vec3d(0, 0, 0)) << "left as it was";
  }
  {
    SCOPED_TRACE("no record left");
    MojoInputStream in(nlohmann::json::array());
    auto loaded = NewMover();
    EXPECT_EQ(loaded->Load(in), 0);
  }
  {
    SCOPED_TRACE("full medium");
    MojoOutputStream full;
    full.FailAfter(0);
    EXPECT_EQ(mover->Save(full), 0);
  }
}

std::unique_ptr<QV_Mover> LoadSetOneFixture(int zeroOffset) {
  std::string text;
  std::string error;
  const std::string path = std::string(QV_SOURCE_DIR) + "/tests/mover/data/mover_set1_record.json";
  EXPECT_TRUE(ReadFileText(path, text, &error)) << error;
  nlohmann::json records = nlohmann::json::parse(text);
  records[0]["params"][QV_Mover::kZeroOffsetParam]["keys"][0][1] = zeroOffset;
  auto mover = NewMover();
  // Parameters 10 to 14 hold something the upgrade must replace.
  SetInt(*mover, QV_Mover::kVerticalSeaLevelParam, 1);
  SetInt(*mover, QV_Mover::kPointsToSeaLevelParam, 1);
  SetVec(*mover, QV_Mover::kVerticalLongLatHeightParam, Vec3d(9, 9, 9));
  MojoInputStream in(records);
  EXPECT_EQ(mover->Load(in), 1) << in.Error;
  return mover;
}

// A record of the older set of ten parameters: the five later ones are
// filled in, and a set "Zero Offset!" meant that the Position relative to
// "Offset" held longitude, latitude and height.
TEST(MoverPersistence, SetOneRecordIsUpgraded) {
  PlanetScope planet(kRadius, 0.0, {Mountain{0.0, 0.0, 500.0, 2.0}});  // summit on +y
  struct Case {
    const char* name;
    int zeroOffset;
    Vec3d relativeOffset;
    Vec3d relativeLongLatHeight;
  };
  const Case cases[] = {
      {"with Zero Offset!", 1, {0, kRadius + 510, 0}, {0, 0, 10}},
      {"without", 0, {0, 0, 10}, {0, 90, 10 - kRadius}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mover = LoadSetOneFixture(c.zeroOffset);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->GetName(), "Old Mover");
    EXPECT_EQ(mover_test::IntParam(*mover, QV_Mover::kVerticalSeaLevelParam).GetIntValue(), 0);
    EXPECT_EQ(mover_test::IntParam(*mover, QV_Mover::kPointsToSeaLevelParam).GetIntValue(), 0);
    EXPECT_TRUE(VecNear(Stored(*mover, QV_Mover::kRelativeOffsetParam), c.relativeOffset, 1e-8));
    EXPECT_TRUE(VecNear(Stored(*mover, QV_Mover::kRelativeLongLatHeightParam),
                        c.relativeLongLatHeight, 1e-8));
    // The planet centre: longitude 0, latitude 0, under the summit's ground.
    EXPECT_EQ(Stored(*mover, QV_Mover::kVerticalLongLatHeightParam), Vec3d(0, 0, -kRadius - 500));
    // 100 over the summit's ground, measured with sea level off.
    EXPECT_TRUE(VecNear(Stored(*mover, QV_Mover::kPointsToLongLatHeightParam),
                        Vec3d(0, 0, 100 - 500), 1e-8));
    // The host value went to the ten parameters of the set only.
    for (int p = 0; p < QV_Mover::kParamCount; ++p) {
      EXPECT_EQ(mover->Params.Items[p]->LoadedWith, p < 10 ? 1 : 0) << p;
    }
    // The mirrors were left alone; PostLoad evaluates the upgraded data.
    EXPECT_EQ(mover->relativeOffset, Vec3d(0, 0, 0));
    mover->PostLoad(nullptr);
    mover->Update(-1, nullptr);
    EXPECT_TRUE(VecNear(mover->position, c.relativeOffset, 1e-8));
  }
}

TEST(MoverPersistence, OtherParameterSetsAreNotUpgraded) {
  struct Case {
    const char* name;
    int set;
    int result;
    int firstLoaded;  // parameters 0..9 receive the value
    int laterLoaded;  // parameters 10..14
  };
  const Case cases[] = {
      {"set 0", 0, 0, 0, 0}, {"set 2", 2, 1, 7, 7}, {"set 3", 3, 1, 7, 7},
      {"set 4", 4, 1, 7, 7}, {"set 5", 5, 0, 7, 7}, {"set -1", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mover = NewMover();
    ASSERT_NE(mover, nullptr);
    SetInt(*mover, QV_Mover::kVerticalSeaLevelParam, 1);
    SetInt(*mover, QV_Mover::kZeroOffsetParam, 1);
    SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(0, 0, 10));
    EXPECT_EQ(mover->ParameterSetLoaded(c.set, 7), c.result);
    for (int p = 0; p < QV_Mover::kParamCount; ++p) {
      EXPECT_EQ(mover->Params.Items[p]->LoadedWith, p < 10 ? c.firstLoaded : c.laterLoaded) << p;
    }
    EXPECT_EQ(mover_test::IntParam(*mover, QV_Mover::kVerticalSeaLevelParam).GetIntValue(), 1);
    EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeOffsetParam), Vec3d(0, 0, 10));
  }
}

}  // namespace
