// SPDX-License-Identifier: Apache-2.0
// Tests of the mover's saving and loading: round trips, PostLoad, the loading flag, old parameter
// sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "host/mojo/streams.h"
#include "tests/mover/mover_support.h"

namespace {

using qv::mover::StateOf;

using qv::mover::test::NewHostObject;
using qv::mover::test::NewMover;
using qv::mover::test::PlanetScope;
using qv::mover::test::SetInt;
using qv::mover::test::SetVec;
using qv::mover::test::Stored;
using qv::mover::test::VecNear;

constexpr double kRadius = 6371000.0;

// Three movers and a camera with references between them: A stands on the
// planet; B stands upright over A, points at C and drives the camera; C
// stands upright over B, points at A and has a scale and a pivot. D is
// placed relative to A.
struct Scene {
  std::unique_ptr<PreviewObject> a = NewMover();
  std::unique_ptr<PreviewObject> b = NewMover();
  std::unique_ptr<PreviewObject> c = NewMover();
  std::unique_ptr<PreviewObject> d = NewMover();
  std::unique_ptr<Camera> camera = std::make_unique<Camera>();

  static constexpr int kMovers = 4;
  PreviewObject* Mover(int i) const {
    PreviewObject* movers[kMovers] = {a.get(), b.get(), c.get(), d.get()};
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
    for (PreviewObject* m : {a.get(), c.get(), b.get(), d.get()})
      m->Update(kUpdateEverything, nullptr);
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
    EXPECT_TRUE(StateOf(*s.Mover(i)).loading);
    EXPECT_EQ(s.Mover(i)->PostLoad(&loaded), 1);
    EXPECT_FALSE(StateOf(*s.Mover(i)).loading);
  }
}

// Save (as text), load into new objects, PostLoad, evaluate: the transforms
// and parameters come back bit for bit, D (placed relative to A) included.
// A full update derives each triple from its offset and leaves the offset
// as it is, so neither the loaded scene nor the original (which takes two
// more full updates) moves an offset by rounding.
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

  EXPECT_EQ(StateOf(*restored.b).objectRef, restored.camera.get());
  EXPECT_EQ(StateOf(*restored.b).pointsToRef, restored.c.get());
  EXPECT_EQ(StateOf(*restored.c).verticalRef, restored.b.get());
  EXPECT_EQ(StateOf(*restored.d).relativeRef, restored.a.get());
  for (int i = 0; i < Scene::kMovers; ++i) {
    SCOPED_TRACE(original.Mover(i)->GetName());
    PreviewObject& was = *original.Mover(i);
    PreviewObject& is = *restored.Mover(i);
    EXPECT_EQ(is.GetName(), was.GetName());
    EXPECT_TRUE(is.ObjectMatrix == was.ObjectMatrix);
    EXPECT_TRUE(is.InverseMatrix == was.InverseMatrix);
    EXPECT_EQ(StateOf(is).position, StateOf(was).position);
    for (int p = 0; p < QV_Mover::kParamCount; ++p) {
      SCOPED_TRACE(p);
      if (is.Params.Items[p]->Type() == ParamType::kVec3d) {
        EXPECT_EQ(Stored(is, p), Stored(was, p));
      } else {
        EXPECT_EQ(qv::mover::test::IntParam(is, p).GetIntValue(),
                  qv::mover::test::IntParam(was, p).GetIntValue());
      }
    }
  }
  EXPECT_TRUE(restored.camera->ObjectMatrix == original.camera->ObjectMatrix);
  EXPECT_TRUE(restored.camera->InverseMatrix == original.camera->InverseMatrix);
  EXPECT_EQ(restored.camera->Position, original.camera->Position);
  // Every record, parameters and matrices, as the original's.
  EXPECT_EQ(SaveText(restored), SaveText(original));
}

// After PostLoad each "Long / Lat / Height" follows its group's "Offset",
// whatever was stored for it.
TEST(MoverPersistence, PostLoadRewritesTheTriplesFromTheOffsets) {
  auto mover = qv::mover::test::NewReadyMover();
  ASSERT_NE(mover, nullptr);
  SetInt(*mover, QV_Mover::kVerticalSeaLevelParam, 1);
  SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(0, kRadius + 40, 0));
  SetVec(*mover, QV_Mover::kVerticalOffsetParam, Vec3d(kRadius + 70, 0, 0));
  SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(0, 0, kRadius + 90));
  mover->Update(kUpdateEverything, nullptr);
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
  EXPECT_TRUE(VecNear(StateOf(*loaded).position, Vec3d(0, 0, kRadius + 90), 1e-8));
}

// A mover is loading from construction until its first PostLoad, and from
// a Load that took a record until the PostLoad after it, through any number
// of evaluations; a refused record changes nothing.
TEST(MoverPersistence, LoadingLastsUntilPostLoad) {
  auto mover = NewMover();
  ASSERT_NE(mover, nullptr);
  EXPECT_TRUE(StateOf(*mover).loading);
  for (int change : {-1, -2, -3, 1, 9}) mover->Update(change, nullptr);
  EXPECT_TRUE(StateOf(*mover).loading);
  EXPECT_EQ(mover->PostLoad(nullptr), 1);
  EXPECT_FALSE(StateOf(*mover).loading);
  for (int change : {-1, -2, -3, 1, 9}) mover->Update(change, nullptr);
  EXPECT_FALSE(StateOf(*mover).loading);
  MojoOutputStream out;
  ASSERT_EQ(mover->Save(out), 1);
  {
    MojoInputStream refused(nlohmann::json::array());
    EXPECT_EQ(mover->Load(refused), 0);
    EXPECT_FALSE(StateOf(*mover).loading);
  }
  MojoInputStream in(out.Records());
  ASSERT_EQ(mover->Load(in), 1) << in.Error;
  EXPECT_TRUE(StateOf(*mover).loading);
  for (int change : {-1, -2, -3, 1, 9}) mover->Update(change, nullptr);
  EXPECT_TRUE(StateOf(*mover).loading);
  EXPECT_EQ(mover->PostLoad(nullptr), 1);
  EXPECT_FALSE(StateOf(*mover).loading);
  mover->PostLoad(nullptr);
  EXPECT_FALSE(StateOf(*mover).loading);
  // PostLoad registers on the core's main scene object.
  EXPECT_TRUE(mover->DependsOn(globalCore->MainSceneObject));
}

// Load and Save pass on the host base's result: a stream that ends early,
// a damaged record or a full medium gives 0.
TEST(MoverPersistence, LoadAndSaveReportTheHostsFailures) {
  auto mover = qv::mover::test::NewReadyMover();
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

// The whole file at `path`, byte for byte (binary: no line-end translation
// on Windows); empty, with a test failure, when it cannot be read.
std::string ReadFixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good() && !text.str().empty()) << "cannot read " << path;
  return text.str();
}

std::unique_ptr<PreviewObject> LoadSetOneFixture(int zeroOffset) {
  const std::string path = std::string(QV_SOURCE_DIR) + "/tests/mover/data/mover_set1_record.json";
  nlohmann::json records = nlohmann::json::parse(ReadFixture(path));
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
    EXPECT_EQ(qv::mover::test::IntParam(*mover, QV_Mover::kVerticalSeaLevelParam).GetIntValue(), 0);
    EXPECT_EQ(qv::mover::test::IntParam(*mover, QV_Mover::kPointsToSeaLevelParam).GetIntValue(), 0);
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
    EXPECT_EQ(StateOf(*mover).relativeOffset, Vec3d(0, 0, 0));
    mover->PostLoad(nullptr);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_TRUE(VecNear(StateOf(*mover).position, c.relativeOffset, 1e-8));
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
    EXPECT_EQ(qv::mover::test::IntParam(*mover, QV_Mover::kVerticalSeaLevelParam).GetIntValue(), 1);
    EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeOffsetParam), Vec3d(0, 0, 10));
  }
}

}  // namespace

// A mover placed relative to an object and driving a camera, saved, then
// loaded into new objects the way a host may go about it: right after
// PostLoad the mover and its camera stand where they were saved, whatever
// the host did between Load and PostLoad, and the loaded offset is kept.
TEST(MoverPersistence, RelativeMoverAndItsCameraStandWhereSavedRightAfterPostLoad) {
  PlanetScope planet(kRadius, 0.0, {});
  const Matrix basePose = qv::mover::test::Pose(Vec3d(0, 0, 1), 0.7, Vec3d(1000, kRadius, 50));
  auto base = NewHostObject(basePose);
  base->ObjectName = "Base";
  auto camera = std::make_unique<Camera>();
  camera->ObjectName = "Camera";
  auto mover = qv::mover::test::NewReadyMover();
  ASSERT_NE(mover, nullptr);
  mover->ObjectName = "Rider";
  mover->SetSubPlug(QV_Mover::kRelativeRef, base.get());
  mover->SetSubPlug(QV_Mover::kObjectRef, camera.get());
  mover->Update(kUpdateEverything, nullptr);
  SetVec(*mover, QV_Mover::kRelativeOffsetParam, Vec3d(10, 20, 30));
  SetVec(*mover, QV_Mover::kPointsToOffsetParam, Vec3d(0, kRadius, 0));
  mover->Update(kUpdateEverything, nullptr);
  const Vec3d savedPosition = StateOf(*mover).position;
  ASSERT_TRUE(VecNear(savedPosition, basePose * Vec3d(10, 20, 30), 1e-9));
  const Vec3d savedCamera = camera->Position;
  ASSERT_EQ(savedCamera, savedPosition);
  MojoOutputStream out;
  ASSERT_EQ(mover->Save(out), 1);

  enum class Before { kNothing, kFullUpdate, kResolveThenQuietUpdate };
  struct Case {
    const char* name;
    Before before;  // what the host does between Load and PostLoad
  };
  const Case cases[] = {
      {"Load, PostLoad", Before::kNothing},
      {"Load, full update, PostLoad", Before::kFullUpdate},
      {"Load, references resolved, quiet update, PostLoad", Before::kResolveThenQuietUpdate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loadedCamera = std::make_unique<Camera>();
    loadedCamera->ObjectName = "Camera";
    auto loaded = NewMover();
    ASSERT_NE(loaded, nullptr);
    MojoInputStream in(out.Records());
    ASSERT_EQ(loaded->Load(in), 1) << in.Error;
    TList<Plugged*> list;
    list.Append(base.get());
    list.Append(loadedCamera.get());
    list.Append(loaded.get());
    if (c.before == Before::kFullUpdate) loaded->Update(kUpdateEverything, nullptr);
    if (c.before == Before::kResolveThenQuietUpdate) {
      ASSERT_EQ(loaded->ResolveReferences(&list), 1);
      loaded->Update(kUpdateQuiet, nullptr);
    }
    ASSERT_EQ(loaded->PostLoad(&list), 1);
    EXPECT_TRUE(VecNear(StateOf(*loaded).position, savedPosition, 1e-6));
    EXPECT_TRUE(VecNear(loaded->ObjectMatrix.Row(3), savedPosition, 1e-6));
    EXPECT_TRUE(VecNear(loadedCamera->Position, savedCamera, 1e-6));
    EXPECT_EQ(Stored(*loaded, QV_Mover::kRelativeOffsetParam), Vec3d(10, 20, 30));
    EXPECT_TRUE(VecNear(Stored(*loaded, QV_Mover::kRelativeLongLatHeightParam),
                        Stored(*mover, QV_Mover::kRelativeLongLatHeightParam), 1e-12));
  }
}

// A mover made new, not loaded from a file: the host gives it "Position
// relative to" and the user types its "Offset", in either order, before its
// first PostLoad, with or without a quiet evaluation before that PostLoad.
// The mover is loading until then, so the offset typed is kept as measured
// in the reference's frame (not rewritten to keep a world position the
// mover never stood at), and the mover stands at the reference's
// (1000, 2000, 3000) plus (5, 0, 2), exactly (a translation adds exactly).
TEST(MoverPersistence, AnOffsetTypedBeforeTheFirstPostLoadIsKept) {
  PlanetScope planet(kRadius, 0.0, {});
  enum class Order { kReferenceFirst, kOffsetFirst };
  struct Case {
    const char* name;
    Order order;
    bool quietFirst;  // Update(kUpdateQuiet) before PostLoad
  };
  const Case cases[] = {
      {"reference, offset, PostLoad", Order::kReferenceFirst, false},
      {"offset, reference, PostLoad", Order::kOffsetFirst, false},
      {"reference, offset, quiet update, PostLoad", Order::kReferenceFirst, true},
      {"offset, reference, quiet update, PostLoad", Order::kOffsetFirst, true},
  };
  const Vec3d typed(5, 0, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto base = NewHostObject(Matrix::Translation(Vec3d(1000, 2000, 3000)));
    auto mover = NewMover();
    ASSERT_NE(mover, nullptr);
    if (c.order == Order::kReferenceFirst) mover->SetSubPlug(QV_Mover::kRelativeRef, base.get());
    SetVec(*mover, QV_Mover::kRelativeOffsetParam, typed);
    if (c.order == Order::kOffsetFirst) mover->SetSubPlug(QV_Mover::kRelativeRef, base.get());
    if (c.quietFirst) mover->Update(kUpdateQuiet, nullptr);
    ASSERT_EQ(mover->PostLoad(nullptr), 1);
    EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeOffsetParam), typed);
    EXPECT_EQ(StateOf(*mover).relativeRef, base.get());
    EXPECT_EQ(StateOf(*mover).position, Vec3d(1005, 2000, 3002));
    EXPECT_EQ(mover->ObjectMatrix.Row(3), Vec3d(1005, 2000, 3002));
    // The triple is the offset's, as a distance from the reference's origin.
    EXPECT_TRUE(VecNear(
        Stored(*mover, QV_Mover::kRelativeLongLatHeightParam),
        Vec3d(90, std::asin(2 / std::sqrt(29.0)) * 57.29577951308232, std::sqrt(29.0)), 1e-12));
    // Past PostLoad, a switch keeps the world position again.
    mover->SetSubPlug(QV_Mover::kRelativeRef, nullptr);
    mover->Update(kUpdateEverything, nullptr);
    EXPECT_EQ(StateOf(*mover).position, Vec3d(1005, 2000, 3002));
    EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeOffsetParam), Vec3d(1005, 2000, 3002));
  }
}

// An offset that nobody changed keeps its bits through any number of full
// updates, in every group and for every height meaning, and a save, load
// and evaluation gives every parameter back bit for bit.
TEST(MoverPersistence, OffsetsNobodyChangedKeepTheirBits) {
  PlanetScope planet(kRadius, 3.0, {Mountain{63.4, 53.3, 800.0, 20.0}});
  struct Case {
    const char* name;
    int seaLevel;  // of every group
    bool relative;
  };
  const Case cases[] = {
      {"over the ground", 0, false}, {"over the sea", 1, false}, {"relative", 0, true}};
  const Vec3d offsets[] = {{10, 20, 30}, {-7.25, 0.1, 1e-3}, {3e6, 4e6, 5e6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reference = NewHostObject(qv::mover::test::Pose(Vec3d(1, 0, 0), 0.3, Vec3d(5, 6, 7)));
    reference->ObjectName = "Reference";
    auto mover = qv::mover::test::NewReadyMover();
    ASSERT_NE(mover, nullptr);
    if (c.relative) mover->SetSubPlug(QV_Mover::kRelativeRef, reference.get());
    mover->Update(kUpdateEverything, nullptr);
    for (int p : {QV_Mover::kPointsToSeaLevelParam, QV_Mover::kVerticalSeaLevelParam,
                  QV_Mover::kRelativeSeaLevelParam}) {
      SetInt(*mover, p, c.seaLevel);
    }
    SetVec(*mover, QV_Mover::kPointsToOffsetParam, offsets[0]);
    SetVec(*mover, QV_Mover::kVerticalOffsetParam, offsets[1]);
    SetVec(*mover, QV_Mover::kRelativeOffsetParam, offsets[2]);
    for (int i = 0; i < 3; ++i) mover->Update(kUpdateEverything, nullptr);
    EXPECT_EQ(Stored(*mover, QV_Mover::kPointsToOffsetParam), offsets[0]);
    EXPECT_EQ(Stored(*mover, QV_Mover::kVerticalOffsetParam), offsets[1]);
    EXPECT_EQ(Stored(*mover, QV_Mover::kRelativeOffsetParam), offsets[2]);

    MojoOutputStream out;
    ASSERT_EQ(mover->Save(out), 1);
    auto loaded = NewMover();
    ASSERT_NE(loaded, nullptr);
    MojoInputStream in(out.Records());
    ASSERT_EQ(loaded->Load(in), 1) << in.Error;
    TList<Plugged*> list;
    list.Append(reference.get());
    ASSERT_EQ(loaded->PostLoad(&list), 1);
    loaded->Update(kUpdateEverything, nullptr);
    MojoOutputStream again;
    ASSERT_EQ(loaded->Save(again), 1);
    EXPECT_EQ(RecordsToText(again.Records()), RecordsToText(out.Records()));
  }
}

namespace {

// The point over the sea that the triple (longitude deg, latitude deg,
// height m) names on a planet of radius kRadius with the sea `seaLevel`
// above it (the conversion of planet_coordinates.cc, in long double).
Vec3d OverTheSea(long double lonDegrees, long double latDegrees, long double height,
                 double seaLevel) {
  const long double perDegree = std::numbers::pi_v<long double> / 180;
  const long double lon = lonDegrees * perDegree;
  const long double lat = latDegrees * perDegree;
  const long double r = kRadius + seaLevel + height;
  return Vec3d(static_cast<double>(std::sin(lon) * std::cos(lat) * r),
               static_cast<double>(std::cos(lon) * std::cos(lat) * r),
               static_cast<double>(std::sin(lat) * r));
}

}  // namespace

// A record of the older set whose geographic Position relative to offset is
// animated. The host interpolated the triples between the keys, so every
// frame in between stood at the height the keys give it; the upgrade keeps
// that: the keys become the group's "Long / Lat / Height" as they are, which
// then leads the pair, and at every frame (24 per second) the mover stands
// where the linearly interpolated triple puts it, to 1 mm, and at that
// height over the sea, to 1 mm. (The keys turned into cartesian offsets, the
// host's interpolation of those cut a chord: 11.7 km under the first
// example's height halfway.) Across longitude +-180 the keys' own numbers
// decide, as they did: 170 to -170 degrees goes through 0. At a pole the
// key's longitude stays what the file says, so the path leaves the pole
// along it. An offset driven from elsewhere hands its driver to the triple.
TEST(MoverPersistence, SetOneUpgradeKeepsAnAnimatedPathAtItsHeight) {
  constexpr double kSeaLevel = 120.0;
  PlanetScope planet(kRadius, kSeaLevel, {});
  struct Key {
    double time;
    Vec3d longLatHeight;
  };
  struct Case {
    const char* name;
    std::vector<Key> keys;
    bool driven;
  };
  const Case cases[] = {
      {"along latitude 46", {{0.0, {10, 46, 2000}}, {10.0, {20, 46, 2000}}}, false},
      {"poles and across +-180",
       {{0.0, {0, 90, 500}},
        {4.0, {170, 30, 1000}},
        {8.0, {-170, -30, 1000}},
        {10.0, {-100, -89.5, 2500}},
        {12.0, {45, -90, 3000}}},
       false},
      {"driven", {{0.0, {10, 46, 2000}}, {10.0, {20, 46, 2000}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json records = nlohmann::json::parse(
        ReadFixture(std::string(QV_SOURCE_DIR) + "/tests/mover/data/mover_set1_record.json"));
    nlohmann::json& params = records[0]["params"];
    params[QV_Mover::kRelativeSeaLevelParam]["keys"] = nlohmann::json::parse("[[0.0, 1]]");
    nlohmann::json keys = nlohmann::json::array();
    for (const Key& k : c.keys) {
      keys.push_back({k.time, {k.longLatHeight.x, k.longLatHeight.y, k.longLatHeight.z}});
    }
    if (c.driven) {
      params[QV_Mover::kRelativeOffsetParam]["driver"] = {{"keys", keys}};
    } else {
      params[QV_Mover::kRelativeOffsetParam]["keys"] = keys;
    }
    auto mover = NewMover();
    ASSERT_NE(mover, nullptr);
    MojoInputStream in(records);
    ASSERT_EQ(mover->Load(in), 1) << in.Error;
    mover->PostLoad(nullptr);
    const double last = c.keys.back().time;
    const int frames = static_cast<int>(last * 24);
    for (int frame = 0; frame <= frames; ++frame) {
      const double t = frame / 24.0;
      globalCore->SetTime(t);
      mover->Update(kUpdateEverything, nullptr);
      // The host's interpolation of the keys at t.
      auto after =
          std::find_if(c.keys.begin(), c.keys.end(), [t](const Key& k) { return k.time > t; });
      Vec3d llh = c.keys.back().longLatHeight;
      if (after != c.keys.begin() && after != c.keys.end()) {
        const Key& a = *(after - 1);
        const double u = (t - a.time) / (after->time - a.time);
        llh = a.longLatHeight + (after->longLatHeight - a.longLatHeight) * u;
      }
      const Vec3d at = StateOf(*mover).position;
      const double height = at.Length() - kRadius - kSeaLevel;
      if (!VecNear(at, OverTheSea(llh.x, llh.y, llh.z, kSeaLevel), 1e-3) ||
          !(std::fabs(height - llh.z) <= 1e-3)) {
        ADD_FAILURE() << "frame " << frame << ": stands at height " << height << " for (" << llh.x
                      << ", " << llh.y << ", " << llh.z << ")";
        break;
      }
    }
    const SParam<Vec3d>& offset = qv::mover::test::VecParam(*mover, QV_Mover::kRelativeOffsetParam);
    const SParam<Vec3d>& triple =
        qv::mover::test::VecParam(*mover, QV_Mover::kRelativeLongLatHeightParam);
    if (c.driven) {
      EXPECT_EQ(offset.DriverLink, nullptr);
      EXPECT_NE(triple.DriverLink, nullptr);
    } else {
      // The file's own keys, verbatim; the offset holds one point.
      ASSERT_EQ(triple.KeyCount(), static_cast<int>(c.keys.size()));
      for (std::size_t i = 0; i < c.keys.size(); ++i) {
        EXPECT_EQ(triple.Keys()[i].Time, c.keys[i].time);
        EXPECT_EQ(triple.Keys()[i].Value, c.keys[i].longLatHeight) << "key " << i;
      }
      EXPECT_EQ(offset.KeyCount(), 1);
    }
    // Saved and loaded again (in the current set), it plays the same.
    MojoOutputStream out;
    ASSERT_EQ(mover->Save(out), 1);
    auto again = NewMover();
    ASSERT_NE(again, nullptr);
    MojoInputStream reread(out.Records());
    ASSERT_EQ(again->Load(reread), 1) << reread.Error;
    again->PostLoad(nullptr);
    for (double t : {0.5 * last, 0.75 * last}) {
      globalCore->SetTime(t);
      mover->Update(kUpdateEverything, nullptr);
      again->Update(kUpdateEverything, nullptr);
      EXPECT_TRUE(VecNear(StateOf(*again).position, StateOf(*mover).position, 1e-6)) << t;
    }
    globalCore->SetTime(0.0);
  }
}
