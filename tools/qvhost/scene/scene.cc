// SPDX-License-Identifier: Apache-2.0
// Scene: object ownership, names, checked references and evaluation in reference order.
#include "tools/qvhost/scene/scene.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <type_traits>
#include <variant>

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

namespace {

constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);

// The strongly connected components of a graph given as, for each node,
// the nodes it links to (Tarjan's algorithm, with a stack of its own: a
// chain of a hundred thousand references is no recursion). component[i] is
// node i's component; the components' members are sorted.
template <class LinksOf>
void Components(std::size_t n, const LinksOf& linksOf, std::vector<std::size_t>& component,
                std::vector<std::vector<std::size_t>>& members) {
  std::vector<std::size_t> index(n, kUnseen);
  std::vector<std::size_t> low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<std::size_t> stack;
  component.assign(n, kUnseen);
  members.clear();
  std::size_t counter = 0;
  struct Visit {
    std::size_t node;
    std::size_t next;  // the next of the node's links to follow
  };
  std::vector<Visit> walk;
  auto open = [&](std::size_t v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    onStack[v] = true;
    walk.push_back({v, 0});
  };
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnseen) continue;
    open(root);
    while (!walk.empty()) {
      Visit& v = walk.back();
      const auto& links = linksOf(v.node);
      if (v.next < links.size()) {
        const std::size_t w = links[v.next++].needs;
        if (index[w] == kUnseen) {
          open(w);
        } else if (onStack[w]) {
          low[v.node] = std::min(low[v.node], index[w]);
        }
        continue;
      }
      const std::size_t node = v.node;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().node] = std::min(low[walk.back().node], low[node]);
      if (low[node] != index[node]) continue;
      std::vector<std::size_t>& m = members.emplace_back();
      for (;;) {
        const std::size_t x = stack.back();
        stack.pop_back();
        onStack[x] = false;
        component[x] = members.size() - 1;
        m.push_back(x);
        if (x == node) break;
      }
      std::sort(m.begin(), m.end());
    }
  }
}

}  // namespace

void Scene::ComputeOrder() {
  const std::size_t n = objects_.size();
  auto refName = [](const ParamObj& obj, int r) {
    return obj.ObjectRefs.Names != nullptr ? obj.ObjectRefs.Names[r] : std::to_string(r);
  };
  // drivers[t]: the objects that drive t through their driving reference.
  std::vector<std::vector<std::size_t>> drivers(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ParamObj* obj = params_[i];
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      const int t = IndexOf(ReferenceOf(*obj, r));
      if (t >= 0 && static_cast<std::size_t>(t) != i && refName(*obj, r) == kDrivingReference) {
        drivers[static_cast<std::size_t>(t)].push_back(i);
      }
    }
  }
  driven_.assign(n, false);
  // The graph's nodes: the objects, then for each driven object t a node
  // "t as written", which comes after t's drivers; a reader of t comes after
  // that node, so a driven object read by many and driven by many costs
  // links in proportion to readers plus drivers.
  std::vector<std::size_t> written(n, kUnseen);
  std::size_t nodes = n;
  for (std::size_t t = 0; t < n; ++t) {
    driven_[t] = !drivers[t].empty();
    if (driven_[t]) written[t] = nodes++;
  }
  // links[i]: what node i comes after. An object: the objects it references
  // (hard: never dropped), then "t as written" for each t it reads (any
  // reference but its driving one), which may be dropped below. "t as
  // written": t's drivers (their links carry t, for the messages).
  std::vector<std::vector<Link>> links(nodes);
  std::vector<std::size_t> hardCount(n, 0);
  std::vector<bool> selfLoop(n, false);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t d : drivers[t]) links[written[t]].push_back({d, static_cast<int>(t)});
  }
  for (std::size_t i = 0; i < n; ++i) {
    const ParamObj* obj = params_[i];
    std::vector<Link> reads;
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      const int target = IndexOf(ReferenceOf(*obj, r));
      if (target < 0) continue;
      const auto t = static_cast<std::size_t>(target);
      if (t == i) {
        selfLoop[i] = true;
        AddWarning(fmt::format(
            "{:?} refers to itself (reference {:?}); each frame it reads its own pose as the file "
            "gives it",
            obj->ObjectName, refName(*obj, r)));
        continue;
      }
      links[i].push_back({t, -1});
      if (refName(*obj, r) == kDrivingReference || !driven_[t]) continue;
      if (std::find(drivers[t].begin(), drivers[t].end(), i) != drivers[t].end()) {
        // Dropped below with the rest of the cycles; said here, once.
        AddWarning(fmt::format(
            "{:?} drives {:?} through {:?} and refers to it (reference {:?}); each frame it "
            "reads {:?} as {:?} places itself, before driving it",
            obj->ObjectName, params_[t]->ObjectName, kDrivingReference, refName(*obj, r),
            params_[t]->ObjectName, params_[t]->ObjectName));
      }
      reads.push_back({written[t], target});
    }
    hardCount[i] = links[i].size();
    links[i].insert(links[i].end(), reads.begin(), reads.end());
  }
  // A reader's link to "t as written" that closes a cycle is dropped: the
  // reader then reads t as t places itself, before its drivers, and is told
  // so with the way round.
  std::vector<std::size_t> component;
  std::vector<std::vector<std::size_t>> members;
  Components(
      nodes, [&](std::size_t i) -> const std::vector<Link>& { return links[i]; }, component,
      members);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<Link>& mine = links[i];
    for (std::size_t k = hardCount[i]; k < mine.size();) {
      const Link link = mine[k];
      if (component[link.needs] != component[i]) {
        ++k;
        continue;
      }
      const auto t = static_cast<std::size_t>(link.via);
      if (std::find(drivers[t].begin(), drivers[t].end(), i) == drivers[t].end()) {
        // The driver that depends on the reader.
        std::size_t d = drivers[t].front();
        for (std::size_t x : drivers[t]) {
          if (component[x] == component[i]) d = x;
        }
        AddWarning(fmt::format(
            "{:?} reads {:?}, which {:?} drives through {:?}, but {:?} depends on {:?} ({}); "
            "each frame {:?} reads {:?} as {:?} places itself, before {:?} drives it",
            params_[i]->ObjectName, params_[t]->ObjectName, params_[d]->ObjectName,
            kDrivingReference, params_[d]->ObjectName, params_[i]->ObjectName,
            WayRound(d, i, links), params_[i]->ObjectName, params_[t]->ObjectName,
            params_[t]->ObjectName, params_[d]->ObjectName));
      }
      mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  // What is left of a cycle is one of references alone.
  WarnOfCycles(links, selfLoop);
  // waiting[i]: links of node i not placed yet; neededBy[t]: the nodes that
  // come after node t.
  std::vector<std::vector<std::size_t>> neededBy(nodes);
  std::vector<std::size_t> waiting(nodes, 0);
  for (std::size_t i = 0; i < nodes; ++i) {
    for (const Link& link : links[i]) {
      neededBy[link.needs].push_back(i);
      ++waiting[i];
    }
  }
  // Ready nodes, smallest first: the order is that of always taking the
  // first ready object in creation order ("as written" nodes come after all
  // objects, and take no place in the order).
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < nodes; ++i) {
    if (waiting[i] == 0) ready.push(i);
  }
  std::vector<bool> placed(nodes, false);
  std::size_t firstUnplaced = 0;
  std::size_t placedObjects = 0;
  order_.clear();
  orderParams_.clear();
  orderIndex_.clear();
  while (placedObjects < n) {
    std::size_t pick = nodes;
    while (!ready.empty() && pick == nodes) {
      if (!placed[ready.top()]) pick = ready.top();
      ready.pop();
    }
    if (pick == nodes) {
      // Only cycles of references are left: the first remaining object in
      // creation order goes first (each frame it reads the others on its
      // cycle at the poses the file gave them).
      while (placed[firstUnplaced]) ++firstUnplaced;
      pick = firstUnplaced;
    }
    placed[pick] = true;
    if (pick < n) {
      order_.push_back(objects_[pick]);
      orderParams_.push_back(params_[pick]);
      orderIndex_.push_back(pick);
      ++placedObjects;
    }
    for (std::size_t d : neededBy[pick]) {
      if (--waiting[d] == 0 && !placed[d]) ready.push(d);
    }
  }
  orderRefs_ = ReferenceSnapshot();
  orderValid_ = true;
}

std::string Scene::WayRound(std::size_t from, std::size_t to,
                            const std::vector<std::vector<Link>>& links) const {
  // Breadth first from `from` to `to`; nodes past the objects are "t as
  // written", and the link out of one to a driver carries t: that step reads
  // "-> t (driven by driver)".
  const std::size_t n = objects_.size();
  std::vector<std::size_t> previous(links.size(), kUnseen);
  std::vector<int> viaInto(links.size(), -1);
  std::vector<std::size_t> queue{from};
  previous[from] = from;
  for (std::size_t q = 0; q < queue.size() && previous[to] == kUnseen; ++q) {
    const std::size_t at = queue[q];
    for (const Link& link : links[at]) {
      if (previous[link.needs] != kUnseen) continue;
      previous[link.needs] = at;
      viaInto[link.needs] = at >= n ? link.via : -1;
      queue.push_back(link.needs);
    }
  }
  if (previous[to] == kUnseen) return std::string();
  std::vector<std::size_t> way;
  for (std::size_t at = to; at != from; at = previous[at]) way.push_back(at);
  std::reverse(way.begin(), way.end());
  std::string text = fmt::format("{:?}", params_[from]->ObjectName);
  for (std::size_t at : way) {
    if (at >= n) continue;
    if (viaInto[at] < 0) {
      text += fmt::format(" -> {:?}", params_[at]->ObjectName);
    } else {
      text += fmt::format(" -> {:?} (driven by {:?})",
                          params_[static_cast<std::size_t>(viaInto[at])]->ObjectName,
                          params_[at]->ObjectName);
    }
  }
  return text;
}

void Scene::WarnOfCycles(const std::vector<std::vector<Link>>& links,
                         const std::vector<bool>& selfLoop) {
  const std::size_t n = objects_.size();
  std::vector<std::size_t> component;
  std::vector<std::vector<std::size_t>> members;
  Components(
      links.size(), [&](std::size_t i) -> const std::vector<Link>& { return links[i]; }, component,
      members);
  onCycle_.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) onCycle_[i] = selfLoop[i];
  for (const std::vector<std::size_t>& m : members) {
    // No "as written" node is on a cycle any more (ComputeOrder dropped
    // the links that closed one through it): a cycle is of objects alone.
    if (m.size() < 2 || m.back() >= n) continue;
    for (std::size_t x : m) onCycle_[x] = true;
    // A shortest way round from the first member back to it.
    const std::size_t first = m.front();
    std::string way;
    for (const Link& link : links[first]) {
      if (component[link.needs] != component[first]) continue;
      const std::string back = WayRound(link.needs, first, links);
      if (way.empty() || back.size() + 8 < way.size()) {
        way = fmt::format("{:?} -> {}", params_[first]->ObjectName, back);
      }
    }
    std::vector<std::string> names;
    names.reserve(m.size());
    for (std::size_t x : m) names.push_back(params_[x]->ObjectName);
    AddWarning(fmt::format(
        "references form a cycle ({}) among {:?}; each frame {:?} is evaluated first, and they "
        "start from the poses the file gives them (their own initial poses where it gives none), "
        "so that no frame depends on the one before",
        way, fmt::join(names, ", "), params_[first]->ObjectName));
  }
}

namespace {

void SetPose(Object* object, Camera* camera, const Pose& pose) {
  if (object != nullptr) {
    object->ObjectMatrix = pose.ObjectMatrix;
    object->InverseMatrix = pose.InverseMatrix;
  }
  if (camera != nullptr) {
    camera->Position = pose.Position;
    camera->ViewDirection = pose.ViewDirection;
    camera->Up = pose.Up;
  }
}

Pose PoseOf(const Object* object, const Camera* camera) {
  Pose pose;
  if (object != nullptr) {
    pose.ObjectMatrix = object->ObjectMatrix;
    pose.InverseMatrix = object->InverseMatrix;
  }
  if (camera != nullptr) {
    pose.Position = camera->Position;
    pose.ViewDirection = camera->ViewDirection;
    pose.Up = camera->Up;
  }
  return pose;
}

}  // namespace

std::vector<Pose> Scene::CapturePoses() const {
  std::vector<Pose> poses;
  poses.reserve(objects_.size());
  for (std::size_t i = 0; i < objects_.size(); ++i) poses.push_back(CapturePoseOf(i));
  return poses;
}

Pose Scene::CapturePoseOf(std::size_t index) const {
  return PoseOf(dynamic_cast<const Object*>(objects_[index]),
                dynamic_cast<const Camera*>(objects_[index]));
}

void Scene::KeepPoses(std::vector<Pose> asLoaded, std::vector<Pose> own,
                      std::vector<bool> givenByFile) {
  const std::size_t n = objects_.size();
  asObject_.assign(n, nullptr);
  asCamera_.assign(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    asObject_[i] = dynamic_cast<Object*>(objects_[i]);
    asCamera_[i] = dynamic_cast<Camera*>(objects_[i]);
  }
  asLoaded.resize(n);
  own.resize(n);
  givenByFile.resize(n, false);
  asLoaded_ = std::move(asLoaded);
  own_ = std::move(own);
  poseGiven_ = std::move(givenByFile);
  posesKept_ = true;
}

void Scene::KeepParameterKeys() {
  keptKeys_.clear();
  for (ParamObj* obj : params_) {
    for (int i = 0; i < obj->Params.Count; ++i) {
      Param* param = obj->Params.Items[i];
      if (param == nullptr) continue;
      KeptKeys kept{param, param->KeyCount(), {}};
      switch (param->Type()) {
        case ParamType::kInt:
          kept.keys = static_cast<SParam<int>*>(param)->Keys();
          break;
        case ParamType::kDouble:
          kept.keys = static_cast<SParam<double>*>(param)->Keys();
          break;
        case ParamType::kVec3d:
          kept.keys = static_cast<SParam<Vec3d>*>(param)->Keys();
          break;
        case ParamType::kString:
          kept.keys = static_cast<SParam<std::string>*>(param)->Keys();
          break;
      }
      keptKeys_.push_back(std::move(kept));
    }
  }
}

void Scene::RestoreRest() {
  // A count that changed is a key an evaluation added: the kept keys again.
  // (Nothing is allocated while every count is as kept.)
  for (KeptKeys& kept : keptKeys_) {
    if (kept.param->KeyCount() == kept.count) continue;
    std::visit(
        [&](const auto& keys) {
          using Key = typename std::decay_t<decltype(keys)>::value_type;
          using Value = decltype(Key::Value);
          static_cast<SParam<Value>*>(kept.param)->SetKeys(keys);
        },
        kept.keys);
  }
  if (!posesKept_) return;
  EvaluationOrder();  // onCycle_ and driven_ for the references now
  for (std::size_t i = 0; i < own_.size(); ++i) {
    if (onCycle_[i]) {
      SetPose(asObject_[i], asCamera_[i], asLoaded_[i]);
    } else if (driven_[i]) {
      SetPose(asObject_[i], asCamera_[i], own_[i]);
    }
  }
}

bool Scene::PoseAtRest(int index) const {
  const auto i = static_cast<std::size_t>(index);
  return posesKept_ && index >= 0 && i < onCycle_.size() && (onCycle_[i] || driven_[i]);
}

bool Scene::PoseGiven(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < poseGiven_.size() &&
         poseGiven_[static_cast<std::size_t>(index)];
}

void Scene::Evaluate(double seconds) {
  if (!posesKept_ || own_.size() != objects_.size()) {
    std::vector<Pose> now = CapturePoses();
    KeepPoses(now, now, std::vector<bool>(objects_.size(), false));
  }
  globalCore->SetTime(seconds);
  UpdateAll(kUpdateEverything);
}

void Scene::UpdateAll(int change) {
  EvaluationOrder();  // brings orderParams_ up to date with order_
  RestoreRest();
  struct EvaluationFlag {
    EvaluationFlag() { globalCore->SceneEvaluation = true; }
    ~EvaluationFlag() { globalCore->SceneEvaluation = false; }
  } flag;
  const bool keep = posesKept_ && own_.size() == objects_.size();
  for (std::size_t k = 0; k < orderParams_.size(); ++k) {
    ParamObj* obj = orderParams_[k];
    {
      UpdateScope scope(*obj);
      obj->Update(change, globalCore->CurrentContext);
    }
    // What a driven object makes of itself, before its drivers write it.
    const std::size_t i = orderIndex_[k];
    if (keep && driven_[i] && !onCycle_[i]) own_[i] = PoseOf(asObject_[i], asCamera_[i]);
  }
}

}  // namespace qv::qvhost
