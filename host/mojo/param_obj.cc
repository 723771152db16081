// SPDX-License-Identifier: Apache-2.0
// ParamObj: ownership of an object's lists, dependencies and change messages.
#include "host/mojo/param_obj.h"

#include <algorithm>
#include <unordered_set>

#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"

namespace {

// Removes every occurrence of `item`, keeping the order. (A list may hold
// one twice: an object copied with its lists, then linked again.)
void Erase(std::vector<ParamObj*>& list, const ParamObj* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Sends `msg` to every dependant of `sender`, by index and allocation-free.
// A dependant may change the list while it handles the message: when it
// dropped itself, the next dependant has moved into its place and is not
// skipped; dependants added meanwhile are reached at the end.
void TellDependants(std::vector<ParamObj*>& dependants, ParamObj* sender, DependMessage msg,
                    FunContext* ctx) {
  std::size_t i = 0;
  while (i < dependants.size()) {
    ParamObj* dependant = dependants[i];
    dependant->HandleDependsOnMessage(msg, sender, ctx);
    if (i < dependants.size() && dependants[i] == dependant) ++i;
  }
}

// The propagation of changes under way, if any (one per thread, as the
// core's clock is). Its lists keep their storage from one change to the
// next, so a propagation allocates only when it reaches more objects than
// any before it.
struct Propagation {
  bool active = false;
  std::uint64_t sequence = 0;  // evaluations and messages, in order
  std::uint64_t walk = 0;      // the current walk's number
  FunContext* ctx = nullptr;
  // Objects told of a change in this propagation, in the order told.
  std::vector<ParamObj*> told;
  // The objects to consider, in dependency order, and the walk's stack.
  std::vector<ParamObj*> order;
  std::vector<std::pair<ParamObj*, std::size_t>> stack;
};

thread_local Propagation propagation;

// Appends to propagation.order, in reverse post-order of a depth-first walk
// over dependants from `root`, every object not yet visited by this walk:
// for dependencies without cycles, each after everything it depends on.
void WalkFrom(ParamObj* root, std::vector<ParamObj*>& postOrder) {
  Propagation& p = propagation;
  if (root->VisitedBy == p.walk) return;
  root->VisitedBy = p.walk;
  p.stack.push_back({root, 0});
  while (!p.stack.empty()) {
    auto& [object, next] = p.stack.back();
    const std::vector<ParamObj*>& dependants = object->Dependants();
    if (next < dependants.size()) {
      ParamObj* d = dependants[next++];
      if (d->VisitedBy != p.walk) {
        d->VisitedBy = p.walk;
        p.stack.push_back({d, 0});
      }
      continue;
    }
    postOrder.push_back(object);
    p.stack.pop_back();
  }
}

// Re-evaluates, once each and in dependency order, every object told of a
// change after its last evaluation; what they change is told on and
// handled in the same pass.
void Drain() {
  Propagation& p = propagation;
  ++p.walk;
  // Reverse post-order over all objects told so far (for a DAG any
  // depth-first forest gives a valid dependency order).
  p.order.clear();
  for (std::size_t i = p.told.size(); i-- > 0;) WalkFrom(p.told[i], p.order);
  std::reverse(p.order.begin(), p.order.end());
  std::size_t toldSeen = p.told.size();
  for (std::size_t i = 0; i < p.order.size(); ++i) {
    ParamObj* object = p.order[i];
    if (object->ToldAt <= object->EvaluatedAt || object->IsUpdating()) continue;
    {
      UpdateScope scope(*object);
      object->Update(kUpdateQuiet, p.ctx);
    }
    // Objects told meanwhile that the walk did not reach (a dependency added
    // while evaluating) come after everything reached.
    for (; toldSeen < p.told.size(); ++toldSeen) {
      ParamObj* t = p.told[toldSeen];
      if (t->VisitedBy != p.walk) {
        t->VisitedBy = p.walk;
        p.order.push_back(t);
      }
    }
  }
  p.told.clear();
  p.order.clear();
}

}  // namespace

ChangeBatch::ChangeBatch() {
  Propagation& p = propagation;
  // Inside a propagation already, the batch is part of it.
  if (p.active) return;
  p.active = true;
  p.ctx = globalCore->CurrentContext;
  owner_ = true;
}

ChangeBatch::~ChangeBatch() {
  if (!owner_) return;
  Drain();
  propagation.active = false;
}

ParamObj::ParamObj() = default;

ParamObj::~ParamObj() {
  // Dependants first learn that this object goes away (they drop caches of
  // it), then both sides forget the link.
  TellDependants(dependedOnBy_, this, kDependReset, globalCore->CurrentContext);
  for (ParamObj* other : dependsOn_) Erase(other->dependedOnBy_, this);
  for (ParamObj* dependant : dependedOnBy_) Erase(dependant->dependsOn_, this);
  dependsOn_.clear();
  dependedOnBy_.clear();

  if (Params.Items != nullptr) {
    for (int i = 0; i < Params.Count; ++i) delete Params.Items[i];
    delete[] Params.Items;
  }
  Params = {};
  delete[] ObjectRefs.Refs;
  delete[] ObjectRefs.Names;
  ObjectRefs = {};
  if (CurveHolders.Items != nullptr) {
    for (int i = 0; i < CurveHolders.Count; ++i) delete CurveHolders.Items[i];
    delete[] CurveHolders.Items;
  }
  CurveHolders = {};
}

std::string ParamObj::GetName() { return ObjectName; }

Param* ParamObj::FindParamByLabel(std::string_view label) const {
  if (Params.Items == nullptr) return nullptr;
  for (int i = 0; i < Params.Count; ++i) {
    Param* p = Params.Items[i];
    if (p != nullptr && p->Label == label) return p;
  }
  return nullptr;
}

void ParamObj::SetTexts(const char* first, const char* second) {
  TextA = first != nullptr ? first : "";
  TextB = second != nullptr ? second : "";
}

void ParamObj::Update(int change, FunContext* ctx) {
  UpdateScope scope(*this);
  if (globalCore->SceneEvaluation) return;
  Propagation& p = propagation;
  EvaluatedAt = ++p.sequence;
  if (p.active) {
    // Inside a propagation: the dependants are only marked (see
    // HandleDependsOnMessage); the propagation evaluates them.
    TellDependants(dependedOnBy_, this, kDependChanged, ctx);
    return;
  }
  if (dependedOnBy_.empty()) return;
  p.active = true;
  p.ctx = ctx;
  TellDependants(dependedOnBy_, this, kDependChanged, ctx);
  Drain();
  p.active = false;
}

// The host's own answers to the operations it keeps for itself.
void ParamObj::Op16() {}
void ParamObj::Op17() {}
void ParamObj::Op18() {}
void ParamObj::Op19(int, int) {}

int ParamObj::SetSubPlug(int index, Plugged* plug) {
  if (index < 0 || index >= ObjectRefs.Count || ObjectRefs.Refs == nullptr) return 0;
  ObjectRefs.Refs[index] = plug;
  // An explicit setting supersedes a name still waiting for PostLoad.
  if (static_cast<std::size_t>(index) < PendingRefNames.size()) {
    PendingRefNames[static_cast<std::size_t>(index)].clear();
  }
  return 1;
}

int ParamObj::Op21(int) { return 0; }
void ParamObj::ListAcceptedPlugs(int, TList<PlugPair>&) {}
int ParamObj::Op23(int) { return 0; }
void ParamObj::Op24(int, TList<std::string>&) {}
void ParamObj::Op25(int, int) {}
int ParamObj::Op26() { return 0; }
void ParamObj::Op27(int, int) {}

void ParamObj::HandleDependsOnMessage(DependMessage msg, void*, FunContext* ctx) {
  if (msg != kDependChanged || IsUpdating()) return;
  Propagation& p = propagation;
  if (p.active) {
    // Re-evaluated by the propagation, once, after what it depends on.
    if (ToldAt <= EvaluatedAt) p.told.push_back(this);
    ToldAt = ++p.sequence;
    return;
  }
  UpdateScope scope(*this);
  Update(kUpdateQuiet, ctx);
}

void ParamObj::HandleDependedOnByMessage(DependMessage, void*, FunContext*) {}

int ParamObj::Op30() { return 0; }

int ParamObj::ParameterSetLoaded(int, HostValue value) {
  for (int i = 0; i < Params.Count; ++i) {
    if (Params.Items[i] != nullptr) Params.Items[i]->ParameterLoaded(value);
  }
  return 1;
}

int ParamObj::ParameterSetSize(int) { return -1; }
int ParamObj::Op33(int, int) { return 0; }
void ParamObj::Op34(int, int, int) {}
int ParamObj::Op35() { return 0; }
int ParamObj::Op36(int) { return 0; }
int ParamObj::Op37() { return 0; }
int ParamObj::Op38(int) { return 0; }
void ParamObj::Op39(int) {}
void ParamObj::Op40(int) {}
int ParamObj::Op41() { return 0; }
int ParamObj::Op42() { return 0; }
void ParamObj::Op43(int) {}
int ParamObj::Op44() { return 0; }

void ParamObj::Unlink(const std::vector<ParamObj*>& objects) {
  const std::unordered_set<const ParamObj*> going(objects.begin(), objects.end());
  // Dependants that stay learn first that these go, as ~ParamObj tells them.
  for (ParamObj* object : objects) {
    std::vector<ParamObj*>& dependants = object->dependedOnBy_;
    for (std::size_t i = 0; i < dependants.size(); ++i) {
      if (going.count(dependants[i]) == 0) {
        dependants[i]->HandleDependsOnMessage(kDependReset, object, globalCore->CurrentContext);
      }
    }
  }
  // Every list that holds one of them is swept once.
  std::unordered_set<ParamObj*> others;
  for (ParamObj* object : objects) {
    for (ParamObj* o : object->dependsOn_) others.insert(o);
    for (ParamObj* o : object->dependedOnBy_) others.insert(o);
  }
  auto isGoing = [&going](const ParamObj* o) { return going.count(o) != 0; };
  for (ParamObj* other : others) {
    if (isGoing(other)) continue;
    std::erase_if(other->dependsOn_, isGoing);
    std::erase_if(other->dependedOnBy_, isGoing);
  }
  for (ParamObj* object : objects) {
    object->dependsOn_.clear();
    object->dependedOnBy_.clear();
  }
}

void ParamObj::AddDependsOn(ParamObj* other) {
  if (other == nullptr || other == this || DependsOn(other)) return;
  dependsOn_.push_back(other);
  other->dependedOnBy_.push_back(this);
}

void ParamObj::RemoveDependsOn(ParamObj* other) {
  if (other == nullptr || !DependsOn(other)) return;
  Erase(dependsOn_, other);
  Erase(other->dependedOnBy_, this);
}

bool ParamObj::DependsOn(const ParamObj* other) const {
  return std::find(dependsOn_.begin(), dependsOn_.end(), other) != dependsOn_.end();
}

void ParamObj::PrepareForParameterSetChanged() { ++bracketDepth_; }

void ParamObj::ParameterSetChanged() {
  // Only the outermost bracket counts; an unmatched close is ignored.
  if (bracketDepth_ == 0) return;
  if (--bracketDepth_ == 0) ++parameterWrites_;
}
