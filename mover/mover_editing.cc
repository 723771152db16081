// SPDX-License-Identifier: Apache-2.0
// QV_Mover's editor operations that differ from the shared ones, and the pair queries.
//
// Every editor operation lets the host base edit the matrices first and then
// re-evaluates with kUpdateEditorMove, which reads the pivot's new world point back into the
// Position relative to "Offset". Scaling goes through baseScale, the factor
// relative to the scale at the start of the gesture.
#include "host/mojo/core.h"
#include "host/mojo/param.h"
#include "mover/mover_params.h"
#include "mover/qv_mover.h"

void QV_Mover::Scale(Vec3d s, Matrix* before, Matrix* after) {
  HostScale(s, before, after);
  baseScale = s;
  Update(kUpdateEditorMove, globalCore->CurrentContext);
}

void QV_Mover::TransformEnd() {
  HostTransformEnd();
  // The gesture's scale becomes the mover's; the next placement finds
  // effectiveScale unchanged and writes nothing more.
  scale = effectiveScale;
  baseScale = Vec3d(1.0, 1.0, 1.0);
  Update(kUpdateEditorMove, globalCore->CurrentContext);
}

int QV_Mover::SetPosition(Vec3d p, FunContext* ctx) {
  relativeOffset = p;
  // Written directly, driven or not; the full update then lets a driver win.
  qv::mover::VecParam(*this, kRelativeOffsetParam).SetValue(p, ctx);
  Update(kUpdateEverything, ctx);
  RefreshAppearance(0, ctx);
  return 1;
}

namespace {

// Marks a pair query as being forwarded for the scope's lifetime.
class ForwardingScope {
 public:
  explicit ForwardingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~ForwardingScope() { flag_ = false; }
  ForwardingScope(const ForwardingScope&) = delete;
  ForwardingScope& operator=(const ForwardingScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

int QV_Mover::QueryVectorPair(int what, Vec3d* first, Vec3d* second) {
  auto* driven = dynamic_cast<PreviewObject*>(objectRef);
  if (driven == nullptr || forwardingPairQuery_) return 0;
  ForwardingScope forwarding(forwardingPairQuery_);
  const int result = driven->QueryVectorPair(what, first, second);
  // The second vector is handed on relative to the first.
  if (result != 0 && first != nullptr && second != nullptr) *second = *second - *first;
  return result;
}

VectorPair QV_Mover::GetVectorPair(int what) {
  auto* driven = dynamic_cast<PreviewObject*>(objectRef);
  if (driven == nullptr || forwardingPairQuery_) return VectorPair{};
  ForwardingScope forwarding(forwardingPairQuery_);
  return driven->GetVectorPair(what);
}
