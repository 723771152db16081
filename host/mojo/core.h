// SPDX-License-Identifier: Apache-2.0
// Core: the host's planet and scene clock, reached through globalCore.
#pragma once

#include <vector>

#include "host/mojo/fun_context.h"
#include "host/mojo/mojo_api.h"
#include "host/mojoutil/vec3d.h"

class ParamObj;

// A smooth mountain on the sphere: a Gaussian bump of the ground radius.
struct Mountain {
  // Where the summit is, as longitude and latitude in degrees (longitude 0
  // along +y, growing towards +x; latitude from the x-y plane).
  double LongitudeDegrees = 0.0;
  double LatitudeDegrees = 0.0;
  // Height of the summit above the sphere, metres.
  double HeightMetres = 0.0;
  // Standard deviation of the bump as an angle on the sphere, degrees; a
  // width that is not positive makes a bump that adds nothing.
  double WidthDegrees = 1.0;
};

class MOJO_API Core {
 public:
  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Radius of the planet's sphere, metres.
  double PlanetRadius() const { return planetRadius_; }
  // Height of the sea surface above that radius, metres.
  double SeaLevel() const { return seaLevel_; }
  // Distance from the planet centre to the ground in the direction of
  // `point`: PlanetRadius() plus `reliefScale` times the sum of the
  // mountains' bumps. The centre itself (no direction) gives PlanetRadius().
  // Allocates nothing.
  double PlanetHeight(Vec3d point, double reliefScale) const;

  // Replaces the planet, then calls the planet listener (when set), so that
  // every object depending on the ground can be evaluated again.
  void SetPlanet(double radiusMetres, double seaLevelMetres, std::vector<Mountain> mountains);
  // The core knows no objects; the object library hands it this listener,
  // which evaluates MainSceneObject (host_objects.cc). Null: nothing is told.
  void SetPlanetListener(void (*listener)(Core& core)) { planetChanged_ = listener; }
  const std::vector<Mountain>& Mountains() const { return mountains_; }

  // Moves the clock: CurrentTime and CurrentContext->Time become `seconds`.
  void SetTime(double seconds);

  // The context objects pass when the host gave them none; its time is
  // CurrentTime.
  FunContext* CurrentContext = &context_;
  double CurrentTime = 0.0;
  // Non-zero: overlays draw nothing.
  int SuppressOverlay = 0;
  // The two scene-wide objects that placement objects depend on: the main
  // one (the planet) and an optional one (the sky; may be null). The core
  // knows them only as pointers and owns neither; the process's core has a
  // "Planet" object of the host's own as its main one from the moment the
  // library is loaded (host_objects.cc).
  ParamObj* MainSceneObject = nullptr;
  ParamObj* OptionalSceneObject = nullptr;
  // True while the host evaluates the scene in dependency order itself:
  // ParamObj::Update then sends no change messages.
  bool SceneEvaluation = false;

 private:
  struct MountainCache {
    Vec3d Direction;
    double HeightMetres;
    double InvTwoSigmaSquared;  // 1 / (2 sigma^2), sigma in radians
  };
  FunContext context_;
  void (*planetChanged_)(Core& core) = nullptr;
  double planetRadius_ = 6371000.0;
  double seaLevel_ = 0.0;
  std::vector<Mountain> mountains_;
  std::vector<MountainCache> cache_;
};

// The process's core, made on first use and never destroyed: objects
// anywhere may hold a dependency on its scene-wide objects until the very
// end. Safe to call from any library's static initialisation.
MOJO_API Core& ProcessCore();

// The host's one core, ProcessCore(); never null once the object library is
// loaded.
MOJO_API extern Core* globalCore;
