// SPDX-License-Identifier: Apache-2.0
// QV_PlugObject: the fixed answers and shared editor operations of the module's objects.
#include "plug/plug_object.h"

#include "host/mojo/core.h"
#include "host/mojo/streams.h"
#include "plug/plug_identity.h"

namespace {

// Sizes of the two parameter sets: 1 the older list, 2 the current one.
constexpr int kSetOneSize = 10;
constexpr int kSetTwoSize = 15;

// Reads the context afresh on each call, so an update runs with the one in force at that moment.
// globalCore is dereferenced directly, so it must be set before any operation that comes through
// here.
FunContext* CurrentContext() { return globalCore->CurrentContext; }

}  // namespace

QV_PlugObject::QV_PlugObject() = default;
QV_PlugObject::~QV_PlugObject() = default;

// --- Plugged ----------------------------------------------------------------

int QV_PlugObject::GetPlugClass() { return qv::plug::kObjectPlugClass; }
std::string QV_PlugObject::GetName() { return ObjectName; }
int QV_PlugObject::Op05(int, int, int, int) { return 0; }
int QV_PlugObject::Load(MojoInputStream& in) { return PreviewObject::Load(in); }
int QV_PlugObject::Save(MojoOutputStream& out) { return PreviewObject::Save(out); }
int QV_PlugObject::Op09(int) { return 1; }

// Each argument is handled on its own, and null is replaced before the assignment: (null, "b")
// leaves TextA empty and sets TextB to "b".
void QV_PlugObject::SetTexts(const char* first, const char* second) {
  TextA = first != nullptr ? first : "";
  TextB = second != nullptr ? second : "";
}

PlugLists QV_PlugObject::Op11() { return PlugLists{}; }

// --- ParamObj ---------------------------------------------------------------

void QV_PlugObject::Op16() { Update(kUpdateEverything, CurrentContext()); }
// Update is pure in this class, so the call always lands in the derived object's evaluation.
void QV_PlugObject::Op17() { Update(kUpdateEverything, CurrentContext()); }
void QV_PlugObject::Op18() { Update(kUpdateEverything, CurrentContext()); }
void QV_PlugObject::Op19(int, int) {}
int QV_PlugObject::Op21(int) { return 3; }
int QV_PlugObject::Op23(int) { return 0; }
// The list belongs to the caller and may arrive filled; clearing it keeps old entries from being
// taken for an answer.
void QV_PlugObject::Op24(int, TList<std::string>& names) { names.Clear(); }
void QV_PlugObject::Op25(int, int) {}
int QV_PlugObject::Op26() { return 0; }
void QV_PlugObject::Op27(int, int) {}

void QV_PlugObject::HandleDependsOnMessage(DependMessage msg, void* object, FunContext* ctx) {
  // The qualified name matters: an unqualified call would dispatch back to this override and
  // recurse without end.
  ParamObj::HandleDependsOnMessage(msg, object, ctx);
}

void QV_PlugObject::HandleDependedOnByMessage(DependMessage msg, void* object, FunContext* ctx) {
  ParamObj::HandleDependedOnByMessage(msg, object, ctx);
}

int QV_PlugObject::Op30() { return 2; }

// An unknown set such as 0 or 3 gives -1, so a caller has to rule out a negative result before
// using it as a count.
int QV_PlugObject::ParameterSetSize(int set) {
  if (set == 1) return kSetOneSize;
  if (set == 2) return kSetTwoSize;
  return -1;
}

int QV_PlugObject::Op33(int, int b) { return b; }
void QV_PlugObject::Op34(int, int, int) {}
int QV_PlugObject::Op35() { return 1; }
int QV_PlugObject::Op36(int) { return ObjectRefs.Count; }
int QV_PlugObject::Op37() { return 1; }
int QV_PlugObject::Op38(int) { return HostState; }
void QV_PlugObject::Op39(int) {}
void QV_PlugObject::Op40(int) {}
int QV_PlugObject::Op41() { return 1; }
// Reduces the stored flag to 0 or 1: after Op43(4) the field holds 4, but this returns 1.
int QV_PlugObject::Op42() { return HostFlag != 0 ? 1 : 0; }
void QV_PlugObject::Op43(int flag) { HostFlag = flag; }
int QV_PlugObject::Op44() { return 1; }

// --- Object -----------------------------------------------------------------

void QV_PlugObject::HostTranslate(Vec3d by, Matrix* before, Matrix* after) {
  // Naming Object bypasses virtual dispatch. A plain Translate would reach the override below,
  // whose Update would start an evaluation again from inside the evaluation that called this.
  Object::Translate(by, before, after);
}

void QV_PlugObject::HostScale(Vec3d s, Matrix* before, Matrix* after) {
  Object::Scale(s, before, after);
}

void QV_PlugObject::HostTransformEnd() { Object::TransformEnd(); }

void QV_PlugObject::NotifyHostOfUpdate(int change, FunContext* ctx) {
  // Must stay qualified: a plain Update would re-enter the derived evaluation that ends with this
  // call.
  ParamObj::Update(change, ctx);
}

// The order counts: Update works from the edited ObjectMatrix, so run before the host's transform
// it would evaluate the old placement and miss the edit.
void QV_PlugObject::Translate(Vec3d by, Matrix* before, Matrix* after) {
  HostTranslate(by, before, after);
  Update(kUpdateEditorMove, CurrentContext());
}

// An override that needs extra work should call HostScale and then Update once; calling this
// method instead would evaluate before that work is done.
void QV_PlugObject::Scale(Vec3d s, Matrix* before, Matrix* after) {
  HostScale(s, before, after);
  Update(kUpdateEditorMove, CurrentContext());
}

void QV_PlugObject::Rotate(Vec3d axis, double angleRadians, Matrix* before, Matrix* after) {
  Object::Rotate(axis, angleRadians, before, after);
  Update(kUpdateEditorMove, CurrentContext());
}

void QV_PlugObject::SetUnitScale() {
  Object::SetUnitScale();
  Update(kUpdateEditorMove, CurrentContext());
}

void QV_PlugObject::TransformEnd() {
  HostTransformEnd();
  Update(kUpdateEditorMove, CurrentContext());
}

int QV_PlugObject::Op54(int, int, int) { return 0; }
int QV_PlugObject::Op55() { return 1; }
int QV_PlugObject::Op58() { return 1; }
int QV_PlugObject::Op59() { return 1; }
int QV_PlugObject::Op60() { return 1; }

// The matrix pair is replaced before the move, so Translate starts from the new placement. Even a
// zero vector is worth passing, because Translate's Update is what carries the new matrix into the
// object's evaluation.
int QV_PlugObject::SetTransform(Vec3d by, FunContext* ctx, Matrix* m) {
  if (m != nullptr) {
    ObjectMatrix = *m;
    // Keeps InverseMatrix in step with ObjectMatrix before anything evaluates the object.
    InverseMatrix = ObjectMatrix.Invert();
  }
  // Virtual on purpose: the object's own Translate re-evaluates it.
  Translate(by, nullptr, nullptr);
  // Uses the caller's ctx, while the evaluation started by Translate above runs with the core's
  // current context.
  UpdateAppearance(0, ctx);
  return 1;
}

int QV_PlugObject::AcknowledgeVector(Vec3d, FunContext*) { return 1; }
void QV_PlugObject::UpdateAppearance(int, FunContext*) {}

int QV_PlugObject::RefreshAppearance(int what, FunContext* ctx) {
  // Dispatches virtually, so an object that overrides only UpdateAppearance is refreshed here too.
  UpdateAppearance(what, ctx);
  return 1;
}

void QV_PlugObject::Op66() {}

// --- PreviewObject ----------------------------------------------------------

void QV_PlugObject::WireDraw(DrawingContext* dc) { DoDefaultWireDraw(dc); }
void QV_PlugObject::ShadeDraw(DrawingContext* dc) { DoDefaultShadeDraw(dc); }
void QV_PlugObject::Op69(DrawingContext* dc) { ShadeDraw(dc); }
int QV_PlugObject::Op70() { return 0; }
int QV_PlugObject::Op71() { return 0; }
int QV_PlugObject::Op72() { return 0; }
void QV_PlugObject::Op73(int) {}
void QV_PlugObject::Op74(int) {}
Plugged* QV_PlugObject::Duplicate() { return Clone(0, 0); }
int QV_PlugObject::Op77() { return HostState2; }
void QV_PlugObject::Op78(int value) { HostState2 = value; }

void QV_PlugObject::DropToGround() {
  PreviewObject::DropToGround();
  Update(kUpdateEditorMove, CurrentContext());
}

bool QV_PlugObject::Op82() { return BBoxHasVolume(); }

// The argument is a fraction of the box along each axis, so 0.5 is halfway. A zero result is
// ambiguous, since a box centred on the origin gives it too; Op82 tells the cases apart.
Vec3d QV_PlugObject::GetCentre() {
  if (BBoxHasVolume()) return RelativeToReal(Vec3d(0.5, 0.5, 0.5));
  return Vec3d(0.0, 0.0, 0.0);
}

// Asks the box itself instead of negating Op82, so overriding one of the two does not change the
// other.
bool QV_PlugObject::Op84() { return !BBoxHasVolume(); }
int QV_PlugObject::Op85() { return 1; }
int QV_PlugObject::Op86() { return 1; }
int QV_PlugObject::Op87() { return 1; }
int QV_PlugObject::Op88() { return 1; }
int QV_PlugObject::Op89() { return 1; }
int QV_PlugObject::Op90() { return 1; }
int QV_PlugObject::Op91() { return 1; }
// This and the next three follow Op91 through virtual dispatch, so overriding Op91 alone changes
// all of them; the neighbours that return a literal 1 stay unaffected.
int QV_PlugObject::Op92() { return Op91(); }
int QV_PlugObject::Op93() { return Op91(); }
int QV_PlugObject::Op94() { return Op91(); }
int QV_PlugObject::Op95() { return Op91(); }
int QV_PlugObject::Op96() { return 1; }
int QV_PlugObject::Op97() { return 1; }
int QV_PlugObject::Op98() { return 1; }
int QV_PlugObject::Op99() { return 0; }
std::string QV_PlugObject::Op100() { return std::string(); }
int QV_PlugObject::Op101(MojoMouseEvent) { return 0; }
int QV_PlugObject::Op102() { return 0; }
int QV_PlugObject::Op103() { return 0; }
int QV_PlugObject::Op104() { return 1; }
void QV_PlugObject::Op105(int, int) {}
