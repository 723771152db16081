// SPDX-License-Identifier: Apache-2.0
// Scene: object ownership, names, checked references and evaluation in reference order.
#include "tools/qvhost/scene/scene.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>
#include <queue>

#include "host/mojo/camera.h"
#include "host/mojo/object.h"
#include "host/mojo/plugged.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojo/tlist.h"
#include "tools/qvhost/suggest/suggest.h"

namespace qv::qvhost {

namespace {

ParamObj* AsParamObj(Plugged* p) { return dynamic_cast<ParamObj*>(p); }

}  // namespace

Scene::Scene(const PluginRegistry& registry) : registry_(registry) { SetPlanet(planet_); }

Scene::~Scene() {
  // References first, so that no object is left holding a destroyed one
  // while the others go.
  std::vector<ParamObj*> all;
  for (ParamObj* obj : params_) {
    for (int i = 0; i < obj->ObjectRefs.Count; ++i) obj->SetSubPlug(i, nullptr);
    all.push_back(obj);
  }
  ParamObj::Unlink(all);
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) delete *it;
  objects_.clear();
  params_.clear();
}

void Scene::SetPlanet(const PlanetSettings& planet) {
  planet_ = planet;
  globalCore->SetPlanet(planet.RadiusMetres, planet.SeaLevelMetres, planet.Mountains);
}

Plugged* Scene::Create(const std::string& typeName, const std::string& name, std::string* error) {
  auto fail = [&](const std::string& why) -> Plugged* {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (!name.empty() && Find(name) != nullptr)
    return fail(fmt::format("the name {:?} is taken", name));
  if (registry_.FindFactory(typeName) == nullptr) {
    const std::vector<std::string> known = registry_.TypeNames();
    std::string hint = suggest::DidYouMean(typeName, known);
    if (!hint.empty()) hint += " ";
    return fail(fmt::format("unknown object type {:?}; {}(known: {})", typeName, hint,
                            fmt::join(known, ", ")));
  }
  Plugged* object = registry_.Create(typeName);
  if (object == nullptr) return fail(fmt::format("the factory of {:?} made no object", typeName));
  ParamObj* obj = AsParamObj(object);
  if (obj == nullptr) {
    delete object;
    return fail(fmt::format("{:?} objects have no parameters: not a scene object", typeName));
  }
  obj->ObjectName = name.empty() ? UniqueName(obj->ObjectName) : name;
  byName_.emplace(obj->ObjectName, object);
  indexOf_.emplace(object, static_cast<int>(objects_.size()));
  objects_.push_back(object);
  params_.push_back(obj);
  orderValid_ = false;
  return object;
}

Plugged* Scene::Find(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

std::vector<std::string> Scene::Names() const {
  std::vector<std::string> names;
  names.reserve(params_.size());
  for (const ParamObj* obj : params_) names.push_back(obj->ObjectName);
  return names;
}

int Scene::IndexOf(const Plugged* object) const {
  const auto it = indexOf_.find(object);
  return it == indexOf_.end() ? -1 : it->second;
}

std::string Scene::UniqueName(const std::string& base) const {
  auto free = [&](const std::string& name) {
    return Find(name) == nullptr && reserved_.count(name) == 0;
  };
  if (free(base)) return base;
  // Names are never given back, so the numbers below the remembered one
  // stay taken.
  int& n = nextNumber_.try_emplace(base, 2).first->second;
  for (;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (free(candidate)) return candidate;
  }
}

int Scene::ReferenceIndex(Plugged& object, const std::string& refName) {
  ParamObj* obj = AsParamObj(&object);
  if (obj == nullptr || obj->ObjectRefs.Names == nullptr) return -1;
  for (int i = 0; i < obj->ObjectRefs.Count; ++i) {
    if (obj->ObjectRefs.Names[i] == refName) return i;
  }
  return -1;
}

bool Scene::Accepts(Plugged& object, int refIndex, Plugged& target) {
  ParamObj* obj = AsParamObj(&object);
  if (obj == nullptr) return false;
  TList<PlugPair> accepted;
  obj->ListAcceptedPlugs(refIndex, accepted);
  const int plugClass = target.GetPlugClass();
  const int plugType = target.GetPlugType();
  for (const PlugPair& pair : accepted) {
    if (pair.PlugClass == plugClass && (pair.PlugType == 0 || pair.PlugType == plugType)) {
      return true;
    }
  }
  return false;
}

bool Scene::SetReference(Plugged& object, const std::string& refName, Plugged* target,
                         std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  const int index = ReferenceIndex(object, refName);
  ParamObj* obj = AsParamObj(&object);
  if (index < 0) {
    std::vector<std::string> known;
    for (int i = 0; obj != nullptr && i < obj->ObjectRefs.Count; ++i) {
      known.push_back(obj->ObjectRefs.Names[i]);
    }
    std::string hint = suggest::DidYouMean(refName, known);
    if (!hint.empty()) hint = "; " + hint;
    return fail(fmt::format(
        "{:?} has no reference {:?}{} ({})", object.GetTypeName(), refName, hint,
        known.empty() ? "it has none" : fmt::format("it has {:?}", fmt::join(known, ", "))));
  }
  if (target != nullptr) {
    if (IndexOf(target) < 0) return fail("the target is not in this scene");
    if (!Accepts(object, index, *target)) {
      return fail(fmt::format("reference {:?} of {:?} does not accept {:?}, a {:?}", refName,
                              object.GetTypeName(), target->GetName(), target->GetTypeName()));
    }
  }
  obj->SetSubPlug(index, target);
  orderValid_ = false;
  return true;
}

namespace {

// Reference r of obj, null where the object keeps no reference array.
Plugged* ReferenceOf(const ParamObj& obj, int r) {
  return obj.ObjectRefs.Refs != nullptr ? obj.ObjectRefs.Refs[r] : nullptr;
}

}  // namespace

std::vector<Plugged*> Scene::ReferenceSnapshot() const {
  std::vector<Plugged*> refs;
  for (const ParamObj* obj : params_) {
    for (int i = 0; i < obj->ObjectRefs.Count; ++i) refs.push_back(ReferenceOf(*obj, i));
  }
  return refs;
}

bool Scene::ReferencesAsSnapshot() const {
  // The walk of ReferenceSnapshot, compared entry by entry as it goes: no copy per frame.
  std::size_t k = 0;
  for (const ParamObj* obj : params_) {
    for (int i = 0; i < obj->ObjectRefs.Count; ++i, ++k) {
      if (k >= orderRefs_.size() || orderRefs_[k] != ReferenceOf(*obj, i)) return false;
    }
  }
  return k == orderRefs_.size();
}

const std::vector<Plugged*>& Scene::EvaluationOrder() {
  // Objects may set references themselves (loading does, through
  // PostLoad): compare with what the order was computed from.
  if (!orderValid_ || !ReferencesAsSnapshot()) ComputeOrder();
  return order_;
}

void Scene::AddWarning(const std::string& warning) {
  if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end()) {
    warnings_.push_back(warning);
  }
}

void Scene::ComputeOrder() {
  const std::size_t n = objects_.size();
  // drivers[t]: the objects that drive t through their driving reference.
  std::vector<std::vector<std::size_t>> drivers(n);
  auto refName = [](const ParamObj& obj, int r) {
    return obj.ObjectRefs.Names != nullptr ? obj.ObjectRefs.Names[r] : std::to_string(r);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const ParamObj* obj = params_[i];
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      const int t = IndexOf(ReferenceOf(*obj, r));
      if (t >= 0 && static_cast<std::size_t>(t) != i && refName(*obj, r) == kDrivingReference) {
        drivers[static_cast<std::size_t>(t)].push_back(i);
      }
    }
  }
  // needs[i]: what object i must come after: the objects it references,
  // and the drivers of those it reads (any reference but its driving one):
  // what a driven object shows is written by its driver. Reading an object
  // one drives oneself closes a cycle of one (selfLoop), as referring to
  // oneself does. waiting[i] counts the needs not placed yet; neededBy[t]
  // the objects that need t.
  std::vector<std::vector<Link>> needs(n);
  std::vector<std::vector<std::size_t>> neededBy(n);
  std::vector<std::size_t> waiting(n, 0);
  std::vector<bool> selfLoop(n, false);
  auto need = [&](std::size_t i, std::size_t t, int via) {
    if (t == i) {
      selfLoop[i] = true;
      needs[i].push_back({t, via});
      return;
    }
    needs[i].push_back({t, via});
    neededBy[t].push_back(i);
    ++waiting[i];
  };
  for (std::size_t i = 0; i < n; ++i) {
    const ParamObj* obj = params_[i];
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      const int target = IndexOf(ReferenceOf(*obj, r));
      if (target < 0) continue;
      const auto t = static_cast<std::size_t>(target);
      if (t == i) {
        AddWarning(fmt::format(
            "{:?} refers to itself (reference {:?}); each frame it reads its own pose as the file "
            "gives it",
            obj->ObjectName, refName(*obj, r)));
      }
      need(i, t, -1);
      if (refName(*obj, r) == kDrivingReference) continue;
      for (std::size_t d : drivers[t]) need(i, d, target);
    }
  }
  std::vector<std::vector<std::size_t>> drives(n);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t d : drivers[t]) drives[d].push_back(t);
  }
  onCycle_ = WarnOfCycles(needs, selfLoop, drives);
  // Ready objects, smallest creation index first: the order is that of
  // always taking the first ready object in creation order.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (waiting[i] == 0) ready.push(i);
  }
  std::vector<bool> placed(n, false);
  std::size_t firstUnplaced = 0;
  order_.clear();
  orderParams_.clear();
  while (order_.size() < n) {
    std::size_t pick = n;
    while (!ready.empty() && pick == n) {
      if (!placed[ready.top()]) pick = ready.top();
      ready.pop();
    }
    if (pick == n) {
      // Only cycles are left: the first remaining object in creation order
      // goes first (each frame it reads the others on its cycle at rest).
      while (placed[firstUnplaced]) ++firstUnplaced;
      pick = firstUnplaced;
    }
    placed[pick] = true;
    order_.push_back(objects_[pick]);
    orderParams_.push_back(params_[pick]);
    for (std::size_t d : neededBy[pick]) {
      if (--waiting[d] == 0 && !placed[d]) ready.push(d);
    }
  }
  orderRefs_ = ReferenceSnapshot();
  orderValid_ = true;
}

std::vector<bool> Scene::WarnOfCycles(const std::vector<std::vector<Link>>& needs,
                                      const std::vector<bool>& selfLoop,
                                      const std::vector<std::vector<std::size_t>>& drives) {
  const std::size_t n = needs.size();
  // Strongly connected components (Tarjan's algorithm, with a stack of its
  // own: a chain of a hundred thousand references is no recursion).
  constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
  std::vector<std::size_t> index(n, kUnseen);
  std::vector<std::size_t> low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::size_t> component(n, kUnseen);
  std::vector<std::vector<std::size_t>> components;
  std::size_t counter = 0;
  struct Visit {
    std::size_t node;
    std::size_t next;  // the next of needs[node] to look at
  };
  std::vector<Visit> walk;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnseen) continue;
    walk.push_back({root, 0});
    index[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = true;
    while (!walk.empty()) {
      Visit& v = walk.back();
      if (v.next < needs[v.node].size()) {
        const std::size_t w = needs[v.node][v.next++].needs;
        if (index[w] == kUnseen) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = true;
          walk.push_back({w, 0});
        } else if (onStack[w]) {
          low[v.node] = std::min(low[v.node], index[w]);
        }
        continue;
      }
      const std::size_t node = v.node;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().node] = std::min(low[walk.back().node], low[node]);
      if (low[node] != index[node]) continue;
      std::vector<std::size_t> members;
      for (;;) {
        const std::size_t m = stack.back();
        stack.pop_back();
        onStack[m] = false;
        component[m] = components.size();
        members.push_back(m);
        if (m == node) break;
      }
      std::sort(members.begin(), members.end());
      components.push_back(std::move(members));
    }
  }
  std::vector<bool> onCycle(n, false);
  std::vector<std::size_t> from(n, kUnseen);
  std::vector<int> viaInto(n, -1);
  for (const std::vector<std::size_t>& members : components) {
    const std::size_t first = members.front();
    if (members.size() == 1 && !selfLoop[first]) continue;
    for (std::size_t m : members) onCycle[m] = true;
    // A shortest way round from the first member back to it inside the
    // component (breadth first), for the message.
    std::vector<std::size_t> queue{first};
    std::size_t closing = kUnseen;
    int closingVia = -1;
    for (std::size_t q = 0; q < queue.size() && closing == kUnseen; ++q) {
      const std::size_t at = queue[q];
      for (const Link& link : needs[at]) {
        if (component[link.needs] != component[first]) continue;
        if (link.needs == first) {
          closing = at;
          closingVia = link.via;
          break;
        }
        if (from[link.needs] != kUnseen) continue;
        from[link.needs] = at;
        viaInto[link.needs] = link.via;
        queue.push_back(link.needs);
      }
    }
    // An object that refers to itself directly is warned about as such.
    if (members.size() == 1 && closingVia < 0) {
      for (std::size_t q : queue) from[q] = kUnseen;
      continue;
    }
    std::vector<std::size_t> way;  // first, ..., closing
    for (std::size_t at = closing; at != first; at = from[at]) way.push_back(at);
    way.push_back(first);
    std::reverse(way.begin(), way.end());
    // A link to Y reads "-> Y", or, through an object D that Y drives,
    // "-> D (driven by Y)".
    std::vector<bool> named(n, false);
    std::string path = fmt::format("{:?}", params_[first]->ObjectName);
    auto step = [&](std::size_t to, int via) {
      named[to] = true;
      if (via < 0) {
        path += fmt::format(" -> {:?}", params_[to]->ObjectName);
        return;
      }
      path +=
          fmt::format(" -> {:?} (driven by {:?})",
                      params_[static_cast<std::size_t>(via)]->ObjectName, params_[to]->ObjectName);
    };
    for (std::size_t k = 1; k < way.size(); ++k) step(way[k], viaInto[way[k]]);
    step(first, closingVia);
    for (std::size_t q : queue) from[q] = kUnseen;
    std::vector<std::string> others;
    // What rests at the file's poses: the members and what they drive.
    std::vector<std::size_t> resting(members.begin(), members.end());
    for (std::size_t m : members) {
      if (!named[m]) others.push_back(params_[m]->ObjectName);
      resting.insert(resting.end(), drives[m].begin(), drives[m].end());
    }
    std::sort(resting.begin(), resting.end());
    resting.erase(std::unique(resting.begin(), resting.end()), resting.end());
    std::vector<std::string> restingNames;
    for (std::size_t r : resting) restingNames.push_back(params_[r]->ObjectName);
    AddWarning(fmt::format(
        "references form a cycle ({}){}; each frame {:?} is evaluated first, with {} starting "
        "from the poses the file gives them (their own initial poses where it gives none), so "
        "that no frame depends on the one before",
        path,
        others.empty() ? std::string()
                       : fmt::format(", with {:?} on it too", fmt::join(others, ", ")),
        params_[first]->ObjectName, fmt::format("{:?}", fmt::join(restingNames, ", "))));
  }
  return onCycle;
}

std::vector<Pose> Scene::CapturePoses() const {
  std::vector<Pose> poses(objects_.size());
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    Pose& pose = poses[i];
    if (const Object* object = dynamic_cast<const Object*>(objects_[i])) {
      pose.ObjectMatrix = object->ObjectMatrix;
      pose.InverseMatrix = object->InverseMatrix;
    }
    if (const Camera* camera = dynamic_cast<const Camera*>(objects_[i])) {
      pose.Position = camera->Position;
      pose.ViewDirection = camera->ViewDirection;
      pose.Up = camera->Up;
    }
  }
  return poses;
}

void Scene::KeepRest(std::vector<Pose> asLoaded, std::vector<bool> givenByFile) {
  const std::size_t n = objects_.size();
  asObject_.assign(n, nullptr);
  asCamera_.assign(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    asObject_[i] = dynamic_cast<Object*>(objects_[i]);
    asCamera_[i] = dynamic_cast<Camera*>(objects_[i]);
  }
  EvaluationOrder();  // brings onCycle_ up to date
  // On a cycle, or driven by an object on one: what a cycle may read before
  // it is written this frame.
  restsAsLoaded_.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (!onCycle_[i]) continue;
    restsAsLoaded_[i] = true;
    const ParamObj* obj = params_[i];
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      const int t = IndexOf(ReferenceOf(*obj, r));
      if (t >= 0 && obj->ObjectRefs.Names != nullptr &&
          obj->ObjectRefs.Names[r] == kDrivingReference) {
        restsAsLoaded_[static_cast<std::size_t>(t)] = true;
      }
    }
  }
  asLoaded.resize(n);
  givenByFile.resize(n, false);
  restGiven_ = std::move(givenByFile);
  rest_ = CapturePoses();
  const bool anyAsLoaded =
      std::find(restsAsLoaded_.begin(), restsAsLoaded_.end(), true) != restsAsLoaded_.end();
  for (std::size_t i = 0; i < n; ++i) {
    if (restsAsLoaded_[i]) rest_[i] = asLoaded[i];
  }
  restKept_ = true;
  if (!anyAsLoaded) return;
  // The others' rest is what a frame at the current time makes of the
  // cycles' rest: evaluated once more from it, as every frame will be.
  RestoreRest();
  UpdateAll(kUpdateEverything);
  const std::vector<Pose> now = CapturePoses();
  for (std::size_t i = 0; i < n; ++i) {
    if (!restsAsLoaded_[i]) rest_[i] = now[i];
  }
}

void Scene::RestoreRest() {
  if (!restKept_) return;
  for (std::size_t i = 0; i < rest_.size(); ++i) {
    const Pose& pose = rest_[i];
    if (Object* object = asObject_[i]) {
      object->ObjectMatrix = pose.ObjectMatrix;
      object->InverseMatrix = pose.InverseMatrix;
    }
    if (Camera* camera = asCamera_[i]) {
      camera->Position = pose.Position;
      camera->ViewDirection = pose.ViewDirection;
      camera->Up = pose.Up;
    }
  }
}

bool Scene::RestsAsLoaded(int index) const {
  return restKept_ && index >= 0 && static_cast<std::size_t>(index) < restsAsLoaded_.size() &&
         restsAsLoaded_[static_cast<std::size_t>(index)];
}

bool Scene::RestPoseGiven(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < restGiven_.size() &&
         restGiven_[static_cast<std::size_t>(index)];
}

void Scene::Evaluate(double seconds) {
  if (!restKept_ || rest_.size() != objects_.size()) {
    KeepRest(CapturePoses(), std::vector<bool>(objects_.size(), false));
  }
  RestoreRest();
  globalCore->SetTime(seconds);
  UpdateAll(kUpdateEverything);
}

void Scene::UpdateAll(int change) {
  EvaluationOrder();  // brings orderParams_ up to date with order_
  struct EvaluationFlag {
    EvaluationFlag() { globalCore->SceneEvaluation = true; }
    ~EvaluationFlag() { globalCore->SceneEvaluation = false; }
  } flag;
  for (ParamObj* obj : orderParams_) {
    UpdateScope scope(*obj);
    obj->Update(change, globalCore->CurrentContext);
  }
}

}  // namespace qv::qvhost
