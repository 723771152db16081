// SPDX-License-Identifier: Apache-2.0
// The host's own object types and their factories.
#include "host/mojo/host_objects.h"

#include <new>

#include "host/mojo/core.h"
#include "host/mojo/plugin.h"
#include "host/mojoutil/object_base_name.h"

HostObject::HostObject() {
  ObjectName = ObjectBaseName("Object");
  BBoxMin = {-0.5, -0.5, -0.5};
  BBoxMax = {0.5, 0.5, 0.5};
}

HostObject::~HostObject() = default;

uint32_t HostObject::GetPlugId() { return kObjectPlugId; }
int HostObject::GetPlugClass() { return kObjectPlugClass; }
std::string HostObject::GetTypeName() { return "Object"; }

HostPlanet::HostPlanet() { ObjectName = "Planet"; }
HostPlanet::~HostPlanet() = default;
std::string HostPlanet::GetTypeName() { return "Planet"; }

namespace {

// When the planet changes, the main scene-wide object is evaluated, and
// through it everything that depends on the ground.
void EvaluateMainSceneObject(Core& core) {
  if (core.MainSceneObject != nullptr)
    core.MainSceneObject->Update(kUpdateEverything, core.CurrentContext);
}

// The process core's planet, made while the library loads, so that it is
// there before any module's object can depend on it; like the core it is
// never destroyed.
ParamObj* MakeProcessPlanet() {
  auto* planet = new HostPlanet;
  Core& core = ProcessCore();
  core.MainSceneObject = planet;
  core.SetPlanetListener(EvaluateMainSceneObject);
  return planet;
}
[[maybe_unused]] ParamObj* const processPlanet = MakeProcessPlanet();

// A factory of a host type T: identity from T itself, plug type 0, extra 0.
template <typename T>
class HostPlug final : public Plugin {
 public:
  HostPlug(uint32_t id, int plugClass, const char* typeName)
      : id_(id), plugClass_(plugClass), typeName_(typeName) {}

  uint32_t GetPlugId() override { return id_; }
  int GetPlugClass() override { return plugClass_; }
  int GetPlugType() override { return 0; }
  Plugged* CreateObject() override { return new (std::nothrow) T; }
  std::string GetTypeName() override { return typeName_; }
  int GetPlugExtra() override { return 0; }

 private:
  uint32_t id_;
  int plugClass_;
  const char* typeName_;
};

}  // namespace

Plugin* HostObjectFactory() {
  static HostPlug<HostObject> plug(kObjectPlugId, kObjectPlugClass, "Object");
  return &plug;
}

Plugin* CameraFactory() {
  static HostPlug<Camera> plug(kCameraPlugId, kCameraPlugClass, "Camera");
  return &plug;
}
