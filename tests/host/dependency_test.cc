// SPDX-License-Identifier: Apache-2.0
// Dependencies: both sides' lists, change messages, cycles, destruction.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/mojo/core.h"
#include "host/mojo/preview_object.h"
#include "tests/support/allocation_counter.h"

namespace {

// An object that counts its evaluations and the messages it receives, and
// can change its dependencies from inside the message handler.
struct Probe : PreviewObject {
  void Update(int change, FunContext* ctx) override {
    ++updates;
    changes.push_back(change);
    evaluatedAt = ++clock;
    ParamObj::Update(change, ctx);
  }
  void HandleDependsOnMessage(DependMessage msg, void* object, FunContext* ctx) override {
    messages.push_back({msg, object});
    if (dropOnMessage != nullptr) RemoveDependsOn(dropOnMessage);
    ParamObj::HandleDependsOnMessage(msg, object, ctx);
  }
  struct Message {
    DependMessage msg;
    void* object;
  };
  int updates = 0;
  // When it was last evaluated, on a clock shared by all probes.
  int evaluatedAt = 0;
  static inline int clock = 0;
  std::vector<int> changes;
  std::vector<Message> messages;
  ParamObj* dropOnMessage = nullptr;
};

TEST(DependencyTest, BothSidesKeepTheirLists) {
  Probe a, b;
  b.AddDependsOn(&a);
  b.AddDependsOn(&a);       // twice: once
  b.AddDependsOn(&b);       // itself: ignored
  b.AddDependsOn(nullptr);  // null: ignored
  EXPECT_EQ(b.DependsOnCount(), 1);
  EXPECT_TRUE(b.DependsOn(&a));
  EXPECT_EQ(a.Dependants(), std::vector<ParamObj*>{&b});
  b.RemoveDependsOn(&a);
  b.RemoveDependsOn(&a);  // unknown: ignored
  EXPECT_EQ(b.DependsOnCount(), 0);
  EXPECT_TRUE(a.Dependants().empty());
}

TEST(DependencyTest, ChangesReachDependantsAsQuietUpdates) {
  Probe a, b, c;
  b.AddDependsOn(&a);
  c.AddDependsOn(&b);
  a.Update(kUpdateEverything, nullptr);
  EXPECT_EQ(a.updates, 1);
  EXPECT_EQ(b.changes, std::vector<int>{-3});
  EXPECT_EQ(c.changes, std::vector<int>{-3});
  ASSERT_EQ(b.messages.size(), 1u);
  EXPECT_EQ(b.messages[0].msg, kDependChanged);
  EXPECT_EQ(b.messages[0].object, &a);
  EXPECT_EQ(c.messages[0].object, &b);
}

TEST(DependencyTest, CyclesEndWithBoundedDeterministicCounts) {
  struct Case {
    const char* name;
    int size;  // a ring of `size` objects, each depending on the previous
  };
  const Case cases[] = {{"two movers on each other", 2}, {"a ring of three", 3}, {"ring of 5", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Probe> ring(static_cast<std::size_t>(c.size));
    for (int i = 0; i < c.size; ++i) ring[i].AddDependsOn(&ring[(i + c.size - 1) % c.size]);
    ring[0].Update(kUpdateEverything, nullptr);
    // Each object evaluates once; the message back to the origin is dropped
    // because the origin is still evaluating.
    for (int i = 0; i < c.size; ++i) EXPECT_EQ(ring[i].updates, 1) << i;
    EXPECT_EQ(ring[0].messages.size(), 1u);
    EXPECT_FALSE(ring[0].IsUpdating());
    // The same again gives the same counts.
    ring[1].Update(kUpdateEverything, nullptr);
    for (int i = 0; i < c.size; ++i) EXPECT_EQ(ring[i].updates, 2) << i;
  }
}

// A change is propagated in dependency order: every object reached is
// evaluated once, after everything it depends on, however many paths lead
// to it (recursion per message evaluated a join once per path, so a stack
// of diamonds grew exponentially).
TEST(DependencyTest, JoinsAreEvaluatedOnceAfterEveryPathToThem) {
  struct Case {
    const char* name;
    // edges[i]: the probes that probe i depends on; probe 0 changes.
    std::vector<std::vector<int>> edges;
  };
  const Case cases[] = {
      {"diamond", {{}, {0}, {0}, {1, 2}}},
      {"paths of different lengths", {{}, {0}, {1}, {2}, {0, 3}}},
      {"join registered before its longer path", {{}, {0, 3}, {0}, {2}}},
      {"two stacked diamonds", {{}, {0}, {0}, {1, 2}, {3}, {3}, {4, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Probe> probes(c.edges.size());
    for (std::size_t i = 0; i < c.edges.size(); ++i) {
      for (int d : c.edges[i]) probes[i].AddDependsOn(&probes[static_cast<std::size_t>(d)]);
    }
    probes[0].Update(2, nullptr);
    for (std::size_t i = 1; i < probes.size(); ++i) {
      EXPECT_EQ(probes[i].updates, 1) << i;
      EXPECT_EQ(probes[i].messages.size(), c.edges[i].size()) << i;
      for (int d : c.edges[i]) {
        EXPECT_GT(probes[i].evaluatedAt, probes[static_cast<std::size_t>(d)].evaluatedAt) << i;
      }
    }
  }
}

// The propagation keeps the stack flat: a chain far longer than any stack
// could recurse through ends with each link evaluated once, in order.
TEST(DependencyTest, LongChainsPropagateWithoutRecursion) {
  std::vector<Probe> chain(200000);
  for (std::size_t i = 1; i < chain.size(); ++i) chain[i].AddDependsOn(&chain[i - 1]);
  chain[0].Update(kUpdateEverything, nullptr);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    ASSERT_EQ(chain[i].updates, 1) << i;
    ASSERT_GT(chain[i].evaluatedAt, chain[i - 1].evaluatedAt) << i;
  }
}

// A cycle that does not hold the changed object ends too, each member
// evaluated once.
TEST(DependencyTest, CyclesBelowTheChangeEndWithOneEvaluationEach) {
  Probe a, b, c;
  b.AddDependsOn(&a);
  b.AddDependsOn(&c);
  c.AddDependsOn(&b);
  a.Update(kUpdateEverything, nullptr);
  EXPECT_EQ(b.updates, 1);
  EXPECT_EQ(c.updates, 1);
  EXPECT_GT(c.evaluatedAt, b.evaluatedAt);
}

// A scene's objects unlinked together: every link to or from them goes,
// dependants that stay are told (kDependReset), the others' lists lose them.
TEST(DependencyTest, UnlinkingAScenesObjectsTogether) {
  Probe planet, a, b, outside;
  a.AddDependsOn(&planet);
  b.AddDependsOn(&planet);
  b.AddDependsOn(&a);
  outside.AddDependsOn(&b);
  ParamObj::Unlink({&a, &b});
  EXPECT_TRUE(planet.Dependants().empty());
  EXPECT_EQ(a.DependsOnCount(), 0);
  EXPECT_TRUE(a.Dependants().empty());
  EXPECT_EQ(b.DependsOnCount(), 0);
  EXPECT_EQ(outside.DependsOnCount(), 0);
  ASSERT_EQ(outside.messages.size(), 1u);
  EXPECT_EQ(outside.messages[0].msg, kDependReset);
  EXPECT_EQ(outside.messages[0].object, &b);
}

// Changes made in a batch (a loading host's PostLoads, in dependency
// order) re-evaluate only the objects told of a change after their own
// evaluation, once each, when the batch ends.
TEST(DependencyTest, BatchesReEvaluateOnlyWhatChangedAfterItsEvaluation) {
  std::vector<Probe> chain(1000);
  for (std::size_t i = 1; i < chain.size(); ++i) chain[i].AddDependsOn(&chain[i - 1]);
  {
    ChangeBatch batch;
    for (Probe& p : chain) p.Update(kUpdateEverything, nullptr);
    // Nothing was cascaded while the batch is open.
    for (const Probe& p : chain) ASSERT_EQ(p.updates, 1);
    // The first link changes again after everything was evaluated.
    chain[0].Update(kUpdateEverything, nullptr);
  }
  EXPECT_EQ(chain[0].updates, 2);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    ASSERT_EQ(chain[i].updates, 2) << i;
    ASSERT_EQ(chain[i].changes.back(), -3) << i;
    ASSERT_GT(chain[i].evaluatedAt, chain[i - 1].evaluatedAt) << i;
  }
}

TEST(DependencyTest, SceneEvaluationSendsNothing) {
  Probe a, b;
  b.AddDependsOn(&a);
  globalCore->SceneEvaluation = true;
  a.Update(kUpdateEverything, nullptr);
  globalCore->SceneEvaluation = false;
  EXPECT_EQ(b.updates, 0);
  EXPECT_TRUE(b.messages.empty());
}

TEST(DependencyTest, ResetMessageDoesNotEvaluate) {
  Probe a;
  a.HandleDependsOnMessage(kDependReset, nullptr, nullptr);
  EXPECT_EQ(a.updates, 0);
  a.HandleDependsOnMessage(kDependChanged, nullptr, nullptr);
  EXPECT_EQ(a.updates, 1);
}

TEST(DependencyTest, ADependantLeavingDuringTheMessageSkipsNoOther) {
  Probe source;
  std::vector<Probe> dependants(4);
  for (Probe& d : dependants) d.AddDependsOn(&source);
  dependants[1].dropOnMessage = &source;
  source.Update(kUpdateEverything, nullptr);
  for (const Probe& d : dependants) EXPECT_EQ(d.updates, 1);
  EXPECT_EQ(source.Dependants().size(), 3u);
}

TEST(DependencyTest, DestructionResetsDependantsAndUnlinksBothSides) {
  Probe dependant, upstream;
  auto* doomed = new Probe;
  dependant.AddDependsOn(doomed);
  doomed->AddDependsOn(&upstream);
  delete doomed;
  ASSERT_EQ(dependant.messages.size(), 1u);
  EXPECT_EQ(dependant.messages[0].msg, kDependReset);
  EXPECT_EQ(dependant.messages[0].object, doomed);
  EXPECT_EQ(dependant.updates, 0);
  EXPECT_EQ(dependant.DependsOnCount(), 0);
  EXPECT_TRUE(upstream.Dependants().empty());
}

TEST(DependencyTest, ChangingThePlanetReEvaluatesWhatDependsOnIt) {
  ASSERT_NE(globalCore->MainSceneObject, nullptr);
  EXPECT_EQ(globalCore->MainSceneObject->GetTypeName(), "Planet");
  Probe onGround;
  onGround.AddDependsOn(globalCore->MainSceneObject);
  const double radius = globalCore->PlanetRadius();
  globalCore->SetPlanet(1000.0, 0.0, {{0.0, 0.0, 10.0, 1.0}});
  globalCore->SetPlanet(radius, 0.0, {});
  EXPECT_EQ(onGround.changes, (std::vector<int>{-3, -3}));
}

TEST(DependencyTest, UpdateAllocatesNothing) {
  // A plain host object: the probes' own bookkeeping would allocate.
  PreviewObject a, b, c;
  b.AddDependsOn(&a);
  c.AddDependsOn(&a);
  c.AddDependsOn(&b);
  a.Update(kUpdateEverything, nullptr);  // warm-up
  const long allocationsBefore = AllocationCount();
  a.Update(kUpdateEverything, nullptr);
  b.Update(0, nullptr);
  EXPECT_EQ(AllocationCount() - allocationsBefore, 0);
}

}  // namespace
