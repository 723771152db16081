// SPDX-License-Identifier: Apache-2.0
// Small value types of the host's object interface.
#pragma once

#include <string>

#include "host/mojo/tlist.h"
#include "host/mojoutil/vec3d.h"

class Plugged;
class Camera;
class MojoInputStream;
class MojoOutputStream;
struct DrawingContext;
struct FunContext;

// The message kinds that travel along dependencies (see ParamObj).
enum DependMessage : int {
  // The sender was evaluated and may have changed: dependants re-evaluate.
  kDependChanged = 0,
  // The sender's structure changed or it is going away: drop every cache of it.
  kDependReset = 1,
};

// A (class code, type code) pair, as objects list the plugs they accept.
struct PlugPair {
  int PlugClass = 0;
  int PlugType = 0;
  bool operator==(const PlugPair&) const = default;
};

// One entry of an object's control layout. Kinds: 0 opening entry,
// 1 parameter, 2 curve, 4 object reference, 5 group break.
struct LayoutEntry {
  int Kind = 0;
  int Index = 0;
  bool operator==(const LayoutEntry&) const = default;
};

// Three lists an object can report about itself; unused by this host.
struct PlugLists {
  TList<int> First;
  TList<int> Second;
  TList<int> Third;
};

struct Vec2d {
  double x = 0.0;
  double y = 0.0;
};

struct HitInfo {
  double Distance = 0.0;
  int Part = 0;
};

struct MojoMouseEvent {
  int Button = 0;
  int Modifiers = 0;
  Vec2d Where;
};

// The two vectors of a pair query, returned by value.
struct VectorPair {
  Vec3d First;
  Vec3d Second;
};

struct ColourRGB {
  float Red = 1.0f;
  float Green = 1.0f;
  float Blue = 1.0f;
};

// The value the host hands to ParameterSetLoaded and on to each parameter's
// ParameterLoaded: the format revision of the record being read.
using HostValue = int;
