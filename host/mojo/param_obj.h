// SPDX-License-Identifier: Apache-2.0
// ParamObj: an object with parameters, references, curves and dependencies.
//
// The base owns everything an object hands to it: the parameter array and
// its parameters, the reference arrays, the curve holders and the layout.
// It frees them in its destructor with delete[] (arrays) and delete
// (parameters, curve holders), so objects allocate them with new[] / new.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/mojo/plugged.h"

class Param;
class CurveHolder;

// The object's parameters: Count pointers, each owned by the base.
struct ParamList {
  int Count = 0;
  Param** Items = nullptr;
};

// The object's references to other scene objects, set by the host through
// SetSubPlug: Count pointers (null when unset) and a parallel array of names.
struct ObjectRefList {
  int Count = 0;
  Plugged** Refs = nullptr;
  std::string* Names = nullptr;
};

// The object's curves, each owned by the base.
struct CurveHolderList {
  int Count = 0;
  CurveHolder** Items = nullptr;
};

// The codes Update takes besides a parameter's index (0 and up).
enum UpdateChange : int {
  kUpdateEverything = -1,  // evaluate everything
  kUpdateEditorMove = -2,  // the editor has just transformed the object
  kUpdateQuiet = -3,       // a dependency changed: dependants are told only if something did
};

class MOJO_API ParamObj : public Plugged {
 public:
  ParamObj();
  ~ParamObj() override;

  std::string GetName() override;
  int Load(MojoInputStream& in) override;
  int Save(MojoOutputStream& out) override;
  // Resolves the reference names read by Load against the objects in
  // `loaded` (by GetName). Returns 1 when every named reference was found,
  // 0 otherwise (unfound references stay null). A null list resolves nothing
  // and returns 1.
  int PostLoad(TList<Plugged*>* loaded) override;
  // What PostLoad does, for a host that takes references up while it still
  // reads the scene, before any object's PostLoad runs. Same result.
  int ResolveReferences(TList<Plugged*>* loaded);
  // The same with the objects found by name through `find` (null for none):
  // a host that keeps a map of names resolves n objects in O(n), not O(n²).
  int ResolveReferences(const std::function<Plugged*(const std::string&)>& find);
  void SetTexts(const char* first, const char* second) override;

  // Tells every dependant that this object changed (kDependChanged), unless
  // the core is evaluating the scene in dependency order itself. The change
  // then propagates through a work list, not by recursion: every object
  // reached (through dependants, transitively) that was told of a change
  // after its own last evaluation is re-evaluated with Update(kUpdateQuiet) once, in
  // dependency order (each after the objects it depends on; where the
  // dependencies form a cycle, in the order a depth-first walk from the
  // changed object meets them). The stack stays flat however long a chain
  // of dependants is, and each object is evaluated at most once per change.
  virtual void Update(int change, FunContext* ctx);  // 15
  virtual void Op16();                               // 16
  virtual void Op17();                               // 17
  virtual void Op18();                               // 18
  virtual void Op19(int a, int b);                   // 19
  // Sets reference `index` to `plug`; 1 when the index exists, else 0.
  virtual int SetSubPlug(int index, Plugged* plug);                      // 20
  virtual int Op21(int a);                                               // 21
  virtual void ListAcceptedPlugs(int index, TList<PlugPair>& accepted);  // 22
  virtual int Op23(int a);                                               // 23
  virtual void Op24(int a, TList<std::string>& names);                   // 24
  virtual void Op25(int a, int b);                                       // 25
  virtual int Op26();                                                    // 26
  virtual void Op27(int a, int b);                                       // 27
  // Default handling of a message from an object this one depends on:
  // kDependChanged re-evaluates this object with Update(kUpdateQuiet, ctx), unless it
  // is already being evaluated further up the call stack (so a cycle of
  // dependencies ends); while a change propagates (see Update) the
  // re-evaluation is queued and done once, in dependency order.
  // kDependReset does nothing.
  virtual void HandleDependsOnMessage(DependMessage msg, void* object, FunContext* ctx);  // 28
  // Default handling of a message from a dependant: nothing.
  virtual void HandleDependedOnByMessage(DependMessage msg, void* object, FunContext* ctx);  // 29
  virtual int Op30();                                                                        // 30
  virtual int ParameterSetLoaded(int set, HostValue value);                                  // 31
  // How many parameters set `set` has; -1 for a set the object does not know.
  virtual int ParameterSetSize(int set);   // 32
  virtual int Op33(int a, int b);          // 33
  virtual void Op34(int a, int b, int c);  // 34
  virtual int Op35();                      // 35
  virtual int Op36(int a);                 // 36
  virtual int Op37();                      // 37
  virtual int Op38(int a);                 // 38
  virtual void Op39(int a);                // 39
  virtual void Op40(int a);                // 40
  virtual int Op41();                      // 41
  virtual int Op42();                      // 42
  virtual void Op43(int flag);             // 43
  virtual int Op44();                      // 44

  // The first parameter whose Label is `label` (the object's own text for
  // it, as its factory made it), or null when none has it. A host finds a
  // parameter this way without knowing the object's type or the order its
  // parameters come in.
  Param* FindParamByLabel(std::string_view label) const;

  // This object is re-evaluated when `other` changes. Registering twice, on
  // oneself or on null does nothing.
  void AddDependsOn(ParamObj* other);
  // Undoes AddDependsOn; unknown objects are ignored.
  void RemoveDependsOn(ParamObj* other);
  // Before `objects` are destroyed together (a host closing a scene): every
  // dependency link to or from them is removed, each list touched once, and
  // dependants that stay are told (kDependReset) as destruction tells them.
  // Their destructors then find nothing to unlink: n objects on one planet
  // come apart in O(n), not O(n²).
  static void Unlink(const std::vector<ParamObj*>& objects);
  bool DependsOn(const ParamObj* other) const;
  int DependsOnCount() const { return static_cast<int>(dependsOn_.size()); }
  const std::vector<ParamObj*>& Dependants() const { return dependedOnBy_; }
  const std::vector<ParamObj*>& DependsOnList() const { return dependsOn_; }

  // Bracket a write of a parameter by the object itself: the host records
  // one change per bracket (ParameterWrites counts completed brackets).
  void PrepareForParameterSetChanged();
  void ParameterSetChanged();
  int ParameterWrites() const { return parameterWrites_; }

  // True while this object's Update runs further up the call stack.
  bool IsUpdating() const { return updateDepth_ > 0; }

  std::string ObjectName;
  ParamList Params;
  ObjectRefList ObjectRefs;
  TList<LayoutEntry> ControlLayout;
  CurveHolderList CurveHolders;
  // The two text strings that SetTexts stores.
  std::string TextA;
  std::string TextB;
  // Integer members the host keeps for itself (see Op38, Op42/Op43, Op77/78).
  int HostState = 0;
  int HostFlag = 0;
  int HostState2 = 0;

  // Reference names read by Load, waiting for PostLoad; one per reference.
  std::vector<std::string> PendingRefNames;

  // The host's propagation of changes (param_obj.cc): when this object was
  // last evaluated and last told of a change (a sequence shared by all
  // objects), and the walk that last visited it.
  std::uint64_t EvaluatedAt = 0;
  std::uint64_t ToldAt = 0;
  std::uint64_t VisitedBy = 0;

 protected:
  // Counts the nesting of Update calls on this object (see IsUpdating).
  // Derived objects do not need to touch it: the host enters and leaves it
  // around every call it makes and around every dependency message.
  friend class UpdateScope;
  int updateDepth_ = 0;

 private:
  std::vector<ParamObj*> dependsOn_;
  std::vector<ParamObj*> dependedOnBy_;
  int parameterWrites_ = 0;
  int bracketDepth_ = 0;
};

// While one lives, changes are gathered instead of propagated one by one:
// objects' Updates tell their dependants as usual, and when the outermost
// batch ends every object told of a change after its own last evaluation
// is re-evaluated once, in dependency order (as Update propagates a single
// change). A host loading a scene wraps the objects' PostLoads in one, so
// that n objects loading in dependency order cost n evaluations, not n²
// re-evaluations down every chain. Batches inside a batch (or inside a
// propagation) are part of the outer one.
class MOJO_API ChangeBatch {
 public:
  ChangeBatch();
  ~ChangeBatch();
  ChangeBatch(const ChangeBatch&) = delete;
  ChangeBatch& operator=(const ChangeBatch&) = delete;

 private:
  // Whether this batch began the propagation (the outermost one).
  bool owner_ = false;
};

// Marks an object as being evaluated for the scope's lifetime.
class MOJO_API UpdateScope {
 public:
  explicit UpdateScope(ParamObj& obj) : obj_(obj) { ++obj_.updateDepth_; }
  ~UpdateScope() { --obj_.updateDepth_; }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  ParamObj& obj_;
};
