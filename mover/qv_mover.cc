// SPDX-License-Identifier: Apache-2.0
// QV_Mover: construction, identity, persistence and the parameter sets.
#include "mover/qv_mover.h"

#include "host/mojo/core.h"
#include "host/mojo/param.h"
#include "host/mojoutil/object_base_name.h"
#include "mover/mover_params.h"
#include "mover/mover_table.h"
#include "plug/param_table.h"
#include "plug/plug_identity.h"

namespace {

using qv::mover::Group;
using qv::mover::HeightSurface;
using qv::mover::kParams;
using qv::mover::kPointGroups;
using qv::mover::SurfaceOf;
using qv::plug::kMoverIdentity;

}  // namespace

using qv::mover::IntParam;
using qv::mover::VecParam;

QV_Mover::QV_Mover() {
  ObjectName = ObjectBaseName(kMoverIdentity.typeName);

  // References: set by the host through SetSubPlug, read by the placement.
  ObjectRefs.Refs = new Plugged*[kRefCount]();
  ObjectRefs.Names = new std::string[kRefCount];
  ObjectRefs.Count = kRefCount;
  for (int i = 0; i < kRefCount; ++i) ObjectRefs.Names[i] = qv::mover::kReferenceNames[i];

  // Parameters, created in the table's order, each into its own place as
  // soon as it exists (so that a throw further on leaves the host base with
  // everything to free). The array is in place, zeroed, before the count
  // says so.
  Params.Items = new Param*[kParamCount]();
  Params.Count = kParamCount;
  for (const qv::mover::Row& row : kParams) qv::plug::CreateParam(*this, row);

  // The optional scene-wide object may be absent; the main one is taken up
  // in PostLoad.
  if (globalCore->OptionalSceneObject != nullptr) AddDependsOn(globalCore->OptionalSceneObject);

  for (const LayoutEntry& entry : qv::mover::kLayout) ControlLayout.Append(entry);
}

QV_Mover::~QV_Mover() {
  objectRef = nullptr;
  pointsToRef = nullptr;
  verticalRef = nullptr;
  relativeRef = nullptr;
  objectCamera = nullptr;
}

uint32_t QV_Mover::GetPlugId() { return kMoverIdentity.plugId; }
int QV_Mover::GetPlugType() { return kMoverIdentity.plugType; }
std::string QV_Mover::GetTypeName() { return kMoverIdentity.typeName; }

void QV_Mover::ListAcceptedPlugs(int /*index*/, TList<PlugPair>& accepted) {
  for (const PlugPair& pair : qv::plug::kMoverAcceptedPlugs) accepted.Append(pair);
}

int QV_Mover::Load(MojoInputStream& in) {
  const int result = QV_PlugObject::Load(in);
  // A refused record leaves the mover as it was; a taken one is in place
  // until PostLoad has evaluated it.
  if (result != 0) {
    loading = true;
    recordLoading_ = true;
  }
  return result;
}

int QV_Mover::PostLoad(TList<Plugged*>* loaded) {
  const int result = ParamObj::PostLoad(loaded);
  FunContext* ctx = globalCore->CurrentContext;
  // The geographic triples are derived data: whatever was stored for them,
  // they follow the loaded offsets; except a triple animated by its keys,
  // which the offset follows. Mirrors are left for the full update.
  for (const Group& group : kPointGroups) {
    if (qv::mover::TripleLeadsByItsKeys(*this, group)) continue;
    Vec3d offset;
    VecParam(*this, group.offsetParam).GetValue(offset, ctx);
    VecParam(*this, group.longLatHeightParam)
        .SetValue(ToLongLatHeight(offset, SurfaceOfParam(group.seaLevelParam)), ctx);
  }
  if (globalCore->OptionalSceneObject != nullptr) AddDependsOn(globalCore->OptionalSceneObject);
  AddDependsOn(globalCore->MainSceneObject);
  Update(kUpdateEverything, ctx);
  loading = false;
  recordLoading_ = false;
  return result;
}

int QV_Mover::ParameterSetLoaded(int set, HostValue value) {
  // Each set's parameters are the leading indices (checked in the table).
  if (set >= 1) {
    for (int i = 0; i < qv::mover::kSetOneSize; ++i) Params.Items[i]->ParameterLoaded(value);
  }
  if (set >= 2) {
    for (int i = qv::mover::kSetOneSize; i < qv::mover::kSetTwoSize; ++i) {
      Params.Items[i]->ParameterLoaded(value);
    }
  }
  if (set == 1) {
    // Data written before the last five parameters existed: the two new
    // sea-level choices are off, and a "Zero Offset!" stored as set meant
    // that the Position relative to offset held longitude, latitude and
    // height.
    FunContext* ctx = globalCore->CurrentContext;
    IntParam(*this, kVerticalSeaLevelParam).SetIntValue(0, ctx);
    IntParam(*this, kPointsToSeaLevelParam).SetIntValue(0, ctx);
    const HeightSurface relativeSurface = SurfaceOfParam(kRelativeSeaLevelParam);
    SParam<Vec3d>& relative = VecParam(*this, kRelativeOffsetParam);
    if (IntParam(*this, kZeroOffsetParam).GetIntValue() != 0) {
      SParam<Vec3d>& relativeTriple = VecParam(*this, kRelativeLongLatHeightParam);
      if (relative.DriverLink == nullptr && relative.KeyCount() > 1) {
        // Animated: the host interpolated the triples between the keys, so
        // the path between two of them kept its height. The keys become the
        // group's "Long / Lat / Height" as they are (same times, the same
        // numbers, read with the same sea-level choice), which the host
        // interpolates as it did, and which then leads the pair
        // (TripleLeadsByItsKeys); the offset is left with one key, the
        // point at the current time, and follows the triple from the next
        // full update on. Longitudes are not unwrapped: two keys at 170 and
        // -170 degrees went the long way round through 0 in the file, and
        // still do (a file that meant the short way holds 190).
        relativeTriple.SetKeys(relative.Keys());
        const Vec3d now = FromLongLatHeight(relative.OwnValueAt(ContextTime(ctx)), relativeSurface);
        relative.SetKeys({{relative.KeyTime(0), now}});
      } else {
        // Constant, or driven: every key held a triple, not only the one at
        // the current time. The keys are converted in place (same times,
        // same count).
        for (int key = 0; key < relative.KeyCount(); ++key) {
          const double time = relative.KeyTime(key);
          relative.SetKey(time, FromLongLatHeight(relative.OwnValueAt(time), relativeSurface));
        }
        // A driver supplies triples too: it drives the group's "Long / Lat /
        // Height" from now on, which makes that the master of the pair, and
        // the full update derives the offset from it.
        if (relative.DriverLink != nullptr && relativeTriple.DriverLink == nullptr) {
          relativeTriple.DriverLink = relative.DriverLink;
          relative.DriverLink = nullptr;
        }
      }
    }
    // Every group's triple follows its stored offset, but for one that now
    // leads by its keys. Set 1 had a sea-level choice for Position relative
    // to only: the other two are over the ground.
    for (const Group& group : kPointGroups) {
      if (qv::mover::TripleLeadsByItsKeys(*this, group)) continue;
      const HeightSurface surface =
          group.refIndex == kRelativeRef ? relativeSurface : HeightSurface::kGround;
      Vec3d stored;
      VecParam(*this, group.offsetParam).GetStoredValue(stored);
      VecParam(*this, group.longLatHeightParam).SetValue(ToLongLatHeight(stored, surface), ctx);
    }
    return 1;
  }
  return (set >= 2 && set <= 4) ? 1 : 0;
}

int QV_Mover::ParameterSetSize(int set) {
  if (set == 1) return qv::mover::kSetOneSize;
  if (set == 2) return qv::mover::kSetTwoSize;
  return -1;
}

void QV_Mover::WriteParameter(int index, const Vec3d& value, FunContext* ctx) {
  if (qv::mover::IsDriven(*this, index)) return;
  PrepareForParameterSetChanged();
  VecParam(*this, index).SetValue(value, ctx);
  ParameterSetChanged();
}

HeightSurface QV_Mover::SurfaceOfParam(int seaLevelParam) const {
  return SurfaceOf(IntParam(*this, seaLevelParam).GetIntValue() != 0);
}
