// SPDX-License-Identifier: Apache-2.0
// Scene: object ownership, names, checked references and evaluation in reference order.
#include "tools/qvhost/scene/scene.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>
#include <queue>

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
  // needs[i]: indices of the scene objects that object i references (not
  // itself: it sees its own last state); waiting[i] how many of them are
  // not placed yet; neededBy[t] the objects that reference t.
  std::vector<std::vector<std::size_t>> needs(n);
  std::vector<std::vector<std::size_t>> neededBy(n);
  std::vector<std::size_t> waiting(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const ParamObj* obj = params_[i];
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      const int t = IndexOf(ReferenceOf(*obj, r));
      if (t < 0) continue;
      if (static_cast<std::size_t>(t) == i) {
        // A cycle of one: legal, but the object then reads its own state as
        // the previous evaluation left it, which is rarely what was meant.
        const std::string refName =
            obj->ObjectRefs.Names != nullptr ? obj->ObjectRefs.Names[r] : std::to_string(r);
        AddWarning(fmt::format(
            "{:?} refers to itself (reference {:?}); it reads its own state as the previous "
            "evaluation left it",
            obj->ObjectName, refName));
        continue;
      }
      needs[i].push_back(static_cast<std::size_t>(t));
      neededBy[static_cast<std::size_t>(t)].push_back(i);
      ++waiting[i];
    }
  }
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
      // Only cycles are left: follow unplaced references from the first
      // remaining object until one repeats; that closes a cycle.
      while (placed[firstUnplaced]) ++firstUnplaced;
      const std::size_t first = firstUnplaced;
      std::vector<std::size_t> path{first};
      std::unordered_map<std::size_t, std::size_t> seenAt{{first, 0}};
      std::size_t at = first;
      for (;;) {
        std::size_t next = n;
        for (std::size_t t : needs[at]) {
          if (!placed[t]) {
            next = t;
            break;
          }
        }
        if (next == n) break;  // cannot happen: `at` would have been ready
        if (const auto seen = seenAt.find(next); seen != seenAt.end()) {
          path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(seen->second));
          path.push_back(next);
          break;
        }
        seenAt.emplace(next, path.size());
        path.push_back(next);
        at = next;
      }
      // Break the cycle at its member that comes first in creation order.
      const std::size_t breakAt = *std::min_element(path.begin(), path.end());
      std::vector<std::string> cycle;
      cycle.reserve(path.size());
      for (std::size_t k : path) cycle.push_back(params_[k]->ObjectName);
      AddWarning(fmt::format(
          "references form a cycle ({:?}); {:?} is evaluated first, seeing the others as they "
          "were left by the previous evaluation",
          fmt::join(cycle, " -> "), params_[breakAt]->ObjectName));
      pick = breakAt;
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

void Scene::Evaluate(double seconds) {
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
