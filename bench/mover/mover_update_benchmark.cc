// SPDX-License-Identifier: Apache-2.0
// Benchmark of QV_Mover::Update: a mover with three references driving a camera.
//
// The mover comes from the loaded module's factory. Allocations are counted
// by the executable's replacement of the global operator new, which the
// module and the host libraries use too; an evaluation must make none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/host_objects.h"
#include "host/mojo/param.h"
#include "host/mojo/preview_object.h"
#include "mover/qv_mover.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/plugin_library.h"

namespace {

Matrix Pose(const Vec3d& axis, double angleRadians, const Vec3d& translation) {
  Matrix m = Matrix::Rotation(axis, angleRadians);
  m.SetRow(3, translation);
  return m;
}

// A mover placed relative to one object, aiming at a second, standing
// upright over a third, driving a camera; past loading and evaluated once,
// so its references and dependencies are taken up.
struct Scene {
  std::unique_ptr<PreviewObject> mover;  // as the host holds it
  HostObject pointsTo;
  HostObject vertical;
  HostObject relative;
  Camera camera;

  Scene() {
    Plugin* factory = MoverModule().Factory(0);
    if (factory == nullptr) return;
    mover.reset(static_cast<PreviewObject*>(factory->CreateObject()));
    HostObject* objects[] = {&pointsTo, &vertical, &relative};
    for (int i = 0; i < 3; ++i) {
      objects[i]->ObjectMatrix =
          Pose(Vec3d(1, 2, 3), 0.3 * (i + 1), Vec3d(6371000.0 + 10 * i, 100.0 * i, -50.0 * i));
      objects[i]->InverseMatrix = objects[i]->ObjectMatrix.Invert();
    }
    mover->SetSubPlug(QV_Mover::kObjectRef, &camera);
    mover->SetSubPlug(QV_Mover::kPointsToRef, &pointsTo);
    mover->SetSubPlug(QV_Mover::kVerticalRef, &vertical);
    mover->SetSubPlug(QV_Mover::kRelativeRef, &relative);
    mover->PostLoad(nullptr);
    auto* offset = static_cast<SParam<Vec3d>*>(mover->Params.Items[QV_Mover::kPointsToOffsetParam]);
    offset->SetValue(Vec3d(25, 40, 5), nullptr);
    mover->Update(kUpdateEverything, nullptr);
  }
};

// Whether the "Position relative to" object moves between evaluations.
enum class References { kStill, kMoving };

void RunUpdates(benchmark::State& state, int change, References references = References::kStill) {
  Scene scene;
  if (scene.mover == nullptr) {
    state.SkipWithError(("module not loaded: " + MoverModule().Error()).c_str());
    return;
  }
  FunContext* ctx = globalCore->CurrentContext;
  // Checked once before timing: one evaluation allocates nothing.
  const long before = AllocationCount();
  scene.mover->Update(change, ctx);
  if (AllocationCount() != before) {
    state.SkipWithError("an evaluation allocated");
    return;
  }
  // Two poses of the "Position relative to" object, a centimetre and a
  // milliradian apart, taken in turn when it moves: every evaluation then
  // places the mover, and aims the camera, anew.
  Matrix poses[2] = {scene.relative.ObjectMatrix,
                     Pose(Vec3d(1, 2, 3), 0.901, Vec3d(6371020.01, 200.0, -100.0))};
  Matrix inverses[2] = {scene.relative.InverseMatrix, poses[1].Invert()};
  unsigned frame = 0;
  const long start = AllocationCount();
  for (auto _ : state) {
    if (references == References::kMoving) {
      frame ^= 1U;
      scene.relative.ObjectMatrix = poses[frame];
      scene.relative.InverseMatrix = inverses[frame];
    }
    scene.mover->Update(change, ctx);
    benchmark::DoNotOptimize(scene.mover->ObjectMatrix);
    benchmark::ClobberMemory();
  }
  const long allocations = AllocationCount() - start;  // before the counters allocate
  state.counters["updates"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs_per_update"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// Everything taken in again, both forms of every group kept in step.
void BM_MoverUpdateFull(benchmark::State& state) { RunUpdates(state, kUpdateEverything); }
// The peer: a quiet re-evaluation, no intake (the placement alone).
void BM_MoverUpdateQuiet(benchmark::State& state) { RunUpdates(state, kUpdateQuiet); }

// Quiet re-evaluations of an animation: the "Position relative to" object
// moves before each (two poses in turn), so nothing of the last placement
// can be kept.
void BM_MoverUpdateQuietMoving(benchmark::State& state) {
  RunUpdates(state, kUpdateQuiet, References::kMoving);
}

BENCHMARK(BM_MoverUpdateFull);
BENCHMARK(BM_MoverUpdateQuiet);
BENCHMARK(BM_MoverUpdateQuietMoving);

}  // namespace

BENCHMARK_MAIN();
