// SPDX-License-Identifier: Apache-2.0
// QV_PlugObject: the preview-object base that both of the module's object kinds share.
//
// It answers every operation of the host's object interface that the mover
// and the path follower answer alike: the unnamed slots with their fixed
// results, the name and text strings, persistence through the host base, the
// default drawing, and the editor operations that hand the edited transform
// back to the object's own evaluation (Update with kUpdateEditorMove).
//
// A derived class must override (pure here):
//   GetPlugId, GetPlugType, GetTypeName  its identity;
//   Update                               its evaluation, ending in ParamObj::Update.
// A derived class may override, and each object kind does where it differs:
//   PostLoad, SetSubPlug, ListAcceptedPlugs, ParameterSetLoaded, Scale,
//   TransformEnd, WireOverlay, ShadeOverlay, SetPosition, UpdateAppearance,
//   QueryVectorPair, GetVectorPair, HandleDependsOnMessage,
//   HandleDependedOnByMessage (these are left to the host base here, except
//   the two dependency handlers, Scale, TransformEnd and UpdateAppearance,
//   given below). An override of SetSubPlug calls the host's first: the
//   mover's only notes that the host has set the slot.
// Left to the host on purpose, never overridden: Clone, TransformStart,
// ConformMatrices, TranslatePivot, RotatePivot, HitTest.
// A derived class reaches the host's own transforms and Update through the
// protected Host* operations and NotifyHostOfUpdate, never by naming a
// class above this one.
//
// The trailing numbers are the slots of the host interface (see plugged.h).
#pragma once

#include <cstdint>
#include <string>

#include "host/mojo/host_types.h"
#include "host/mojo/preview_object.h"
#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"

// Marks a plug object's read-only state view (its State() and StateOf()).
// The view is read from outside the module (tests, diagnostics), where the
// object's type information is not: the module keeps it hidden, so UBSan's
// vptr check of that one read could not find it.
#if defined(__GNUC__) || defined(__clang__)
#define QV_STATE_VIEW __attribute__((no_sanitize("vptr")))
#else
#define QV_STATE_VIEW
#endif

class QV_PlugObject : public PreviewObject {
 public:
  ~QV_PlugObject() override;

  // --- Plugged --------------------------------------------------------------
  uint32_t GetPlugId() override = 0;  // 0
  // 25 for both object kinds.
  int GetPlugClass() override;             // 1
  int GetPlugType() override = 0;          // 2
  std::string GetTypeName() override = 0;  // 3
  // A copy of ObjectName.
  std::string GetName() override;                 // 4
  int Op05(int a, int b, int c, int d) override;  // 5: 0
  // The host base reads and writes everything; the object adds nothing to a
  // record. Both pass on the host base's result: 1 done, 0 not done (a
  // truncated or failing stream).
  int Load(MojoInputStream& in) override;    // 6
  int Save(MojoOutputStream& out) override;  // 7
  int Op09(int a) override;                  // 9: 1
  // Stores copies into TextA and TextB, in argument order; null stores "".
  void SetTexts(const char* first, const char* second) override;  // 10
  PlugLists Op11() override;                                      // 11: three empty lists

  // --- ParamObj -------------------------------------------------------------
  // change: a parameter index or one of the UpdateChange codes (kUpdateQuiet
  // notifies only on a change).
  void Update(int change, FunContext* ctx) override = 0;  // 15
  // Each re-evaluates everything: Update(kUpdateEverything, core's CurrentContext).
  void Op16() override;                                  // 16
  void Op17() override;                                  // 17
  void Op18() override;                                  // 18
  void Op19(int a, int b) override;                      // 19: nothing
  int Op21(int a) override;                              // 21: 3
  int Op23(int a) override;                              // 23: 0
  void Op24(int a, TList<std::string>& names) override;  // 24: empties names
  void Op25(int a, int b) override;                      // 25: nothing
  int Op26() override;                                   // 26: 0
  void Op27(int a, int b) override;                      // 27: nothing
  // Both pass the message on to the host's own handling, nothing more.
  void HandleDependsOnMessage(DependMessage msg, void* object, FunContext* ctx) override;     // 28
  void HandleDependedOnByMessage(DependMessage msg, void* object, FunContext* ctx) override;  // 29
  int Op30() override;  // 30: 2
  // Set 1 (the older list of ten) gives 10, set 2 (the current list of
  // fifteen) 15, any other -1; the same answer for both object kinds.
  int ParameterSetSize(int set) override;   // 32
  int Op33(int a, int b) override;          // 33: b
  void Op34(int a, int b, int c) override;  // 34: nothing
  int Op35() override;                      // 35: 1
  int Op36(int a) override;                 // 36: ObjectRefs.Count
  int Op37() override;                      // 37: 1
  int Op38(int a) override;                 // 38: HostState
  void Op39(int a) override;                // 39: nothing
  void Op40(int a) override;                // 40: nothing
  int Op41() override;                      // 41: 1
  int Op42() override;                      // 42: HostFlag != 0
  void Op43(int flag) override;             // 43: HostFlag = flag
  int Op44() override;                      // 44: 1

  // --- Object ---------------------------------------------------------------
  // The editor operations: the host's own transform, then Update(kUpdateEditorMove,
  // CurrentContext), which turns the edited ObjectMatrix back into parameters.
  void Translate(Vec3d by, Matrix* before, Matrix* after) override;                      // 45
  void Scale(Vec3d s, Matrix* before, Matrix* after) override;                           // 46
  void Rotate(Vec3d axis, double angleRadians, Matrix* before, Matrix* after) override;  // 47
  void SetUnitScale() override;                                                          // 48
  void TransformEnd() override;                                                          // 49
  int Op54(int a, int b, int c) override;                                                // 54: 0
  int Op55() override;                                                                   // 55: 1
  int Op58() override;                                                                   // 58: 1
  int Op59() override;                                                                   // 59: 1
  int Op60() override;                                                                   // 60: 1
  // ObjectMatrix = *m, InverseMatrix = its inverse (Matrix::Invert), then the
  // object's own Translate(by, null, null) and UpdateAppearance(0, ctx).
  // Returns 1. A null m leaves the matrices as they are.
  int SetTransform(Vec3d by, FunContext* ctx, Matrix* m) override;  // 61
  // Returns 1; the vector is not looked at.
  int AcknowledgeVector(Vec3d v, FunContext* ctx) override;  // 62
  // Nothing here; the path follower sets its preview colour.
  void UpdateAppearance(int what, FunContext* ctx) override;  // 64
  // UpdateAppearance(what, ctx); returns 1.
  int RefreshAppearance(int what, FunContext* ctx) override;  // 65
  void Op66() override;                                       // 66: nothing

  // --- PreviewObject --------------------------------------------------------
  // The host's own bounding-box drawing, with the same context.
  void WireDraw(DrawingContext* dc) override;   // 67
  void ShadeDraw(DrawingContext* dc) override;  // 68
  void Op69(DrawingContext* dc) override;       // 69: ShadeDraw(dc)
  int Op70() override;                          // 70: 0
  int Op71() override;                          // 71: 0
  int Op72() override;                          // 72: 0
  void Op73(int a) override;                    // 73: nothing
  void Op74(int a) override;                    // 74: nothing
  // Clone(0, 0), the host's copy.
  Plugged* Duplicate() override;  // 76
  int Op77() override;            // 77: HostState2
  void Op78(int value) override;  // 78: HostState2 = value
  // The host's drop onto the ground, then Update(kUpdateEditorMove, CurrentContext).
  void DropToGround() override;  // 79
  bool Op82() override;          // 82: BBoxHasVolume()
  // The box centre in the world when the box has volume, else (0, 0, 0).
  Vec3d GetCentre() override;                // 83
  bool Op84() override;                      // 84: !BBoxHasVolume()
  int Op85() override;                       // 85: 1
  int Op86() override;                       // 86: 1
  int Op87() override;                       // 87: 1
  int Op88() override;                       // 88: 1
  int Op89() override;                       // 89: 1
  int Op90() override;                       // 90: 1
  int Op91() override;                       // 91: 1
  int Op92() override;                       // 92: Op91()
  int Op93() override;                       // 93: Op91()
  int Op94() override;                       // 94: Op91()
  int Op95() override;                       // 95: Op91()
  int Op96() override;                       // 96: 1
  int Op97() override;                       // 97: 1
  int Op98() override;                       // 98: 1
  int Op99() override;                       // 99: 0
  std::string Op100() override;              // 100: ""
  int Op101(MojoMouseEvent event) override;  // 101: 0
  int Op102() override;                      // 102: 0
  int Op103() override;                      // 103: 0
  int Op104() override;                      // 104: 1
  void Op105(int a, int b) override;         // 105: nothing

 protected:
  QV_PlugObject();

  // The host base's own operations, without the re-evaluation that this
  // class's overrides add: for an evaluation that places the object itself
  // (which must not evaluate again), and for a derived class's editor
  // override that does more before it re-evaluates. Non-virtual: each one
  // always reaches the host's operation.
  void HostTranslate(Vec3d by, Matrix* before, Matrix* after);
  void HostScale(Vec3d s, Matrix* before, Matrix* after);
  void HostTransformEnd();
  // The host base's Update (ParamObj::Update): what an evaluation ends
  // with to tell the host that the object changed.
  void NotifyHostOfUpdate(int change, FunContext* ctx);
};
