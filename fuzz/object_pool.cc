// SPDX-License-Identifier: Apache-2.0
// ObjectPool: creation through the loaded modules' factories, and destruction as the host does it.
#include "fuzz/object_pool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojo/preview_object.h"
#include "mover/qv_mover.h"
#include "path/distance.h"
#include "path/qv_path.h"
#include "tests/support/build_plugins.h"

namespace qv::fuzz {

namespace {

// Owns the objects of a fuzz run and maps each Kind to the type name used to create and recognise
// it. Create asks the registry for an object and hands it to Adopt, which verifies it and stores
// several typed pointers to it in one Slot. Those pointers and the kind tag are what the state
// accessors rely on later. Removal has a fixed order: references first, then the object.
const char* TypeName(Kind kind) {
  switch (kind) {
    case Kind::kMover:
      return "QV_Mover";
    case Kind::kPath:
      return "QV_Path";
    case Kind::kNurbs:
      return "QV_Nurbs";
    case Kind::kCamera:
      return "Camera";
    case Kind::kObject:
      return "Object";
  }
  return "";
}

}  // namespace

const char* KindName(Kind kind) { return TypeName(kind); }

PluginRegistry& Modules() {
  // Initialised on the first call only, so the factory check runs once per process. Cameras and
  // plain objects are not checked because the host itself supplies them.
  static PluginRegistry* registry = [] {
    PluginRegistry* r = &BuildPlugins();
    for (Kind kind : {Kind::kMover, Kind::kPath, Kind::kNurbs}) {
      if (r->FindFactory(TypeName(kind)) == nullptr) {
        std::fprintf(stderr, "fuzz: no factory for %s in %s\n%s", TypeName(kind), QV_PLUGIN_DIR,
                     r->InfoText().c_str());
        std::abort();
      }
    }
    return r;
  }();
  return *registry;
}

// The modules' objects are read through the state views (the layout is the
// headers'); no symbol of a module is used.
const qv::mover::MoverState* Slot::moverState() const {
  return kind == Kind::kMover ? &qv::mover::StateOf(*shown) : nullptr;
}
const qv::path::FollowerState* Slot::followerState() const {
  return kind == Kind::kPath ? &qv::path::StateOf(*shown) : nullptr;
}
Camera* Slot::camera() const {
  // The unchecked cast relies on the kind tag, which is set only after the type name matched.
  return kind == Kind::kCamera ? static_cast<Camera*>(object) : nullptr;
}

ObjectPool::~ObjectPool() {
  for (Slot& s : slots_) {
    // All references go before the first delete, so no object is destroyed while another in the
    // pool still refers to it.
    for (int i = 0; i < s.params->ObjectRefs.Count; ++i) s.params->SetSubPlug(i, nullptr);
  }
  while (!slots_.empty()) {
    delete slots_.back().object;
    slots_.pop_back();
  }
}

bool ObjectPool::Create(Kind kind) {
  // Tested before the factory runs, so a full pool creates nothing.
  if (Count() >= kMaxObjects) return false;
  return Adopt(Modules().Create(TypeName(kind)), kind);
}

bool ObjectPool::Adopt(Plugged* object, Kind kind) {
  if (object == nullptr) return false;
  auto* params = dynamic_cast<ParamObj*>(object);
  auto* shown = dynamic_cast<PreviewObject*>(object);
  if (params == nullptr || shown == nullptr || Count() >= kMaxObjects ||
      object->GetTypeName() != TypeName(kind)) {
    // Ownership passes even on failure: a ninth object or one of the wrong type is deleted here,
    // and the caller must not use it again.
    delete object;
    return false;
  }
  slots_.push_back({object, params, shown, kind});
  return true;
}

void ObjectPool::Destroy(int index) {
  if (index < 0 || index >= Count()) return;
  Plugged* doomed = slots_[static_cast<std::size_t>(index)].object;
  std::vector<ParamObj*> holders;
  for (Slot& s : slots_) {
    bool held = false;
    for (int i = 0; i < s.params->ObjectRefs.Count; ++i) {
      if (s.params->ObjectRefs.Refs[i] == doomed) {
        s.params->SetSubPlug(i, nullptr);
        held = true;
      }
    }
    // `held` lists a holder once even if several of its references matched. The doomed object is
    // left out, as evaluating it again would serve nothing.
    if (held && s.object != doomed) holders.push_back(s.params);
  }
  // Runs after every reference is cleared and while the object still exists, so holders can drop
  // cached pointers before the delete.
  for (ParamObj* holder : holders) holder->Update(kUpdateEverything, globalCore->CurrentContext);
  // Later slots move down by one: after Destroy(1), the former slot 2 is slot 1.
  slots_.erase(slots_.begin() + index);
  delete doomed;
}

double EulerStepsAt(const Slot& s, double sceneSeconds) {
  if (s.kind != Kind::kPath) return 0.0;
  const auto* offset =
      static_cast<const SParam<double>*>(s.params->Params.Items[QV_Path::kTimeOffsetParam]);
  // The offset is itself read at the scene time. At 10 s with an offset of -4, t is 6 s, or about
  // 60,000 steps.
  const double t = sceneSeconds + offset->ValueAt(sceneSeconds);
  // The follower's own step rule, so the count is the one it will take.
  return static_cast<double>(qv::path::EulerStepCount(t, qv::path::EulerStepSeconds(t)));
}

// The slots borrow their objects. Unsupported objects are skipped, so a slot's index can differ
// from its index in the input.
std::vector<Slot> SlotsOf(const std::vector<Plugged*>& objects) {
  std::vector<Slot> slots;
  for (Plugged* object : objects) {
    auto* params = dynamic_cast<ParamObj*>(object);
    auto* shown = dynamic_cast<PreviewObject*>(object);
    if (params == nullptr || shown == nullptr) continue;
    const std::string type = object->GetTypeName();
    for (int k = 0; k < kKindCount; ++k) {
      if (type == TypeName(static_cast<Kind>(k))) {
        slots.push_back({object, params, shown, static_cast<Kind>(k)});
      }
    }
  }
  return slots;
}

bool ObjectPool::Holds(const void* object) const {
  for (const Slot& s : slots_) {
    // With multiple inheritance, the two base pointers to one object can hold different addresses,
    // and as void pointers they are not adjusted, so both are compared.
    if (s.object == object || s.params == object) return true;
  }
  return false;
}

}  // namespace qv::fuzz
