// SPDX-License-Identifier: Apache-2.0
// The module's plug identities: ids, class and type codes, type names and the accepted plug pairs.
//
// The host tells plug kinds apart by these numbers and names, in the
// factories (module/entry.cc), in the objects (GetPlugId, GetPlugClass,
// GetPlugType, GetTypeName) and in the references an object accepts
// (ListAcceptedPlugs). They are stored in scene files, so they never change.
//
// Uses host/mojo's PlugPair only.
#pragma once

#include <cstdint>

#include "host/mojo/host_types.h"

namespace qv::plug {

// One plug kind as the host sees it. The factory's class code may differ
// from the one its objects report.
struct PlugIdentity {
  std::uint32_t plugId;
  int factoryClass;
  int objectClass;
  int plugType;
  const char* typeName;
};

// The class code every object of the module reports.
inline constexpr int kObjectPlugClass = 25;

inline constexpr PlugIdentity kMoverIdentity{
    .plugId = 0x8000020Cu,
    .factoryClass = kObjectPlugClass,
    .objectClass = kObjectPlugClass,
    .plugType = 3,
    .typeName = "QV_Mover",
};

inline constexpr PlugIdentity kPathIdentity{
    .plugId = 0x80000114u,
    .factoryClass = 2,
    .objectClass = kObjectPlugClass,
    .plugType = 5,
    .typeName = "QV_Path",
};

// The objects a mover accepts as references, as (class code, type code).
inline constexpr PlugPair kMoverAcceptedPlugs[] = {
    {kObjectPlugClass, 0}, {2, 0}, {5, 0}, {3, 0}, {4, 0}, {6, 0}};

}  // namespace qv::plug
