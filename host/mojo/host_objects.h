// SPDX-License-Identifier: Apache-2.0
// The host's own object types, offered by every PluginRegistry as built-ins.
#pragma once

#include "host/mojo/camera.h"
#include "host/mojo/preview_object.h"

class Plugin;

// Plug identity of the built-in "Object" (the host's own numbering; the
// camera's is in camera.h).
inline constexpr uint32_t kObjectPlugId = 0x00000101;
inline constexpr int kObjectPlugClass = 2;

// "Object": a plain preview object with a unit box centred on its origin.
class MOJO_API HostObject : public PreviewObject {
 public:
  HostObject();
  ~HostObject() override;

  uint32_t GetPlugId() override;
  int GetPlugClass() override;
  std::string GetTypeName() override;
};

// "Planet": the scene-wide object that stands for the planet, the core's
// MainSceneObject from the start. It has no box and no parameters; objects
// that take positions from the ground depend on it, and the core evaluates
// it whenever the planet changes, which re-evaluates them.
class MOJO_API HostPlanet : public PreviewObject {
 public:
  HostPlanet();
  ~HostPlanet() override;

  std::string GetTypeName() override;
};

// The built-in factories, one each for the process; never freed.
MOJO_API Plugin* HostObjectFactory();
MOJO_API Plugin* CameraFactory();
