// SPDX-License-Identifier: Apache-2.0
// Plugged::Clone: a copy of an object made by its type's kept factory and
// filled through the object's record.
//
// The one operation of a base that is defined above it: it needs the module
// registry's kept factories (plugin_registry.h), which sit over every base.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojo/streams.h"

// A new object of the same type from its kept factory, given this object's
// record (parameters with their keys and drivers, curves, matrices, box,
// pose); references and driver links point at the same objects as here. The
// flags and depth are not looked at. Null when no factory of the type is
// kept or it answered null.
Plugged* Plugged::Clone(int, int) {
  Plugin* factory = FindKeptFactory(GetTypeName());
  Plugged* copy = factory != nullptr ? factory->CreateObject() : nullptr;
  if (copy == nullptr) return nullptr;
  MojoOutputStream out;
  Save(out);
  if (out.Records().size() != 1) return copy;  // nothing of its own to copy
  MojoInputStream in(out.Records());
  copy->Load(in);
  auto* from = dynamic_cast<ParamObj*>(this);
  auto* to = dynamic_cast<ParamObj*>(copy);
  if (from == nullptr || to == nullptr) return copy;
  to->TextA = from->TextA;
  to->TextB = from->TextB;
  to->HostState = from->HostState;
  to->HostFlag = from->HostFlag;
  to->HostState2 = from->HostState2;
  const int refs = std::min(from->ObjectRefs.Count, to->ObjectRefs.Count);
  for (int i = 0; i < refs && from->ObjectRefs.Refs != nullptr; ++i) {
    to->SetSubPlug(i, from->ObjectRefs.Refs[i]);
  }
  to->PendingRefNames = from->PendingRefNames;
  to->PendingRefNames.resize(static_cast<std::size_t>(to->ObjectRefs.Count));
  for (int i = 0; i < refs && from->ObjectRefs.Refs != nullptr; ++i) {
    if (from->ObjectRefs.Refs[i] != nullptr)
      to->PendingRefNames[static_cast<std::size_t>(i)].clear();
  }
  const int params = std::min(from->Params.Count, to->Params.Count);
  for (int i = 0; i < params; ++i) {
    const ParamDriver* original = from->Params.Items[i]->DriverLink;
    ParamDriver* link = to->Params.Items[i]->DriverLink;
    if (original == nullptr || link == nullptr || original->OwnedSource != nullptr) continue;
    link->Source = original->Source;
    link->SourceObject = original->SourceObject;
    link->SourceIndex = original->SourceIndex;
    link->SourceName = original->SourceName;
  }
  return copy;
}
