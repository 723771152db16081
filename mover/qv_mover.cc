// QV_Mover: construction, identity, persistence and the parameter sets.
#include "mover/qv_mover.h"

#include "host/mojo/core.h"
#include "host/mojo/param.h"
#include "host/mojoutil/object_base_name.h"
#include "mover/mover_params.h"
#include "plug/param_table.h"
#include "plug/plug_identity.h"

namespace {

using qv::plug::kMoverIdentity;
using qv::plug::WidgetCode;
using qv::plug::WidgetKind;

constexpr int kCheckBox = WidgetCode(WidgetKind::kCheckBox);
constexpr int kPushButton = WidgetCode(WidgetKind::kPushButton);
// The editor limits of every vector parameter but "Scale"; wide enough to
// hold any scene coordinate, and no value is clamped to them.
constexpr double kVectorRangeLow = -1e50;
constexpr double kVectorRangeHigh = 1e50;

constexpr const char* kRefNames[QV_Mover::kRefCount] = {"Object", "Points to", "Vertical above",
                                                        "Position relative to"};

// Layout kinds: 0 opening entry, 1 parameter, 4 object reference, 5 group break.
constexpr LayoutEntry kLayout[] = {
    {0, 0},
    {4, QV_Mover::kObjectRef},
    {1, QV_Mover::kScaleParam},
    {1, QV_Mover::kPivotParam},
    {5, 0},
    {4, QV_Mover::kPointsToRef},
    {1, QV_Mover::kPointsToOppositeParam},
    {1, QV_Mover::kPointsToOffsetParam},
    {1, QV_Mover::kPointsToLongLatHeightParam},
    {1, QV_Mover::kPointsToSeaLevelParam},
    {5, 1},
    {4, QV_Mover::kVerticalRef},
    {1, QV_Mover::kVerticalIsPrimaryParam},
    {1, QV_Mover::kVerticalOppositeParam},
    {1, QV_Mover::kVerticalOffsetParam},
    {1, QV_Mover::kVerticalLongLatHeightParam},
    {1, QV_Mover::kVerticalSeaLevelParam},
    {5, 2},
    {4, QV_Mover::kRelativeRef},
    {1, QV_Mover::kZeroOffsetParam},
    {1, QV_Mover::kRelativeOffsetParam},
    {1, QV_Mover::kRelativeLongLatHeightParam},
    {1, QV_Mover::kRelativeSeaLevelParam},
};
static_assert(sizeof(kLayout) / sizeof(kLayout[0]) == 23, "the mover lays out 23 entries");

enum class Range { kWide, kNone };

// Each parameter goes into its place in the array as soon as it exists, so
// that a throw further on leaves the host base with everything to free.
void AddFlag(QV_Mover& mover, int index, const char* label, int initial, int widgetKind) {
  auto* param = new SParam<int>(&mover, initial);
  mover.Params.Items[index] = param;
  param->OptionA = 0;
  param->Label = label;
  param->WidgetKind = widgetKind;
}

void AddVector(QV_Mover& mover, int index, const char* label, const Vec3d& initial, Range range) {
  auto* param = new SParam<Vec3d>(&mover, initial);
  mover.Params.Items[index] = param;
  param->OptionA = 1;
  param->Label = label;
  param->WidgetKind = param->GetDefaultWidgetKind();
  param->OptionB = 1;
  param->OptionC = 0;
  if (range == Range::kWide) {
    double low = kVectorRangeLow;
    double high = kVectorRangeHigh;
    param->SetRange(low, high);
  }
}

}  // namespace

using qv_mover::IntParam;
using qv_mover::VecParam;

QV_Mover::QV_Mover() {
  ObjectName = ObjectBaseName(kMoverIdentity.typeName);

  // References: set by the host through SetSubPlug, read by the placement.
  ObjectRefs.Refs = new Plugged*[kRefCount]();
  ObjectRefs.Names = new std::string[kRefCount];
  ObjectRefs.Count = kRefCount;
  for (int i = 0; i < kRefCount; ++i) ObjectRefs.Names[i] = kRefNames[i];

  // Parameters, created in the order 0..11, 14, 13, 12. The array is in
  // place, zeroed, before the count says so.
  Params.Items = new Param*[kParamCount]();
  Params.Count = kParamCount;
  AddFlag(*this, kPointsToOppositeParam, "Opposite?", pointsToOpposite ? 1 : 0, kCheckBox);
  AddVector(*this, kPointsToOffsetParam, "Offset", pointsToOffset, Range::kWide);
  AddFlag(*this, kVerticalOppositeParam, "Opposite?", verticalOpposite ? 1 : 0, kCheckBox);
  AddVector(*this, kVerticalOffsetParam, "Offset", verticalOffset, Range::kWide);
  AddFlag(*this, kZeroOffsetParam, "Zero Offset!", 0, kPushButton);
  AddVector(*this, kRelativeOffsetParam, "Offset", relativeOffset, Range::kWide);
  AddFlag(*this, kVerticalIsPrimaryParam, "Is Primary Direction?", verticalIsPrimary ? 1 : 0,
          kCheckBox);
  AddVector(*this, kPivotParam, "Pivot", pivot, Range::kWide);
  AddFlag(*this, kRelativeSeaLevelParam, "Use Sea Level?", relativeUseSeaLevel ? 1 : 0, kCheckBox);
  AddVector(*this, kScaleParam, "Scale", scale, Range::kNone);
  AddFlag(*this, kVerticalSeaLevelParam, "Use Sea Level?", verticalUseSeaLevel ? 1 : 0, kCheckBox);
  AddFlag(*this, kPointsToSeaLevelParam, "Use Sea Level?", pointsToUseSeaLevel ? 1 : 0, kCheckBox);
  AddVector(*this, kPointsToLongLatHeightParam, "Long / Lat / Height", pointsToLongLatHeight,
            Range::kWide);
  AddVector(*this, kVerticalLongLatHeightParam, "Long / Lat / Height", verticalLongLatHeight,
            Range::kWide);
  AddVector(*this, kRelativeLongLatHeightParam, "Long / Lat / Height", relativeLongLatHeight,
            Range::kWide);

  // The optional scene-wide object may be absent; the main one is taken up
  // in PostLoad.
  if (globalCore->OptionalSceneObject != nullptr) AddDependsOn(globalCore->OptionalSceneObject);

  for (const LayoutEntry& entry : kLayout) ControlLayout.Append(entry);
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
  if (result != 0) loading = true;
  return result;
}

int QV_Mover::PostLoad(TList<Plugged*>* loaded) {
  const int result = ParamObj::PostLoad(loaded);
  FunContext* ctx = globalCore->CurrentContext;
  // The geographic triples are derived data: whatever was stored for them,
  // they follow the loaded offsets. Mirrors are left for the full update.
  for (const qv_mover::Group* group :
       {&qv_mover::kRelativeGroup, &qv_mover::kVerticalGroup, &qv_mover::kPointsToGroup}) {
    Vec3d offset;
    VecParam(*this, group->offsetParam).GetValue(offset, ctx);
    const bool useSeaLevel = IntParam(*this, group->seaLevelParam).GetIntValue() != 0;
    VecParam(*this, group->longLatHeightParam).SetValue(ToLongLatHeight(offset, useSeaLevel), ctx);
  }
  if (globalCore->OptionalSceneObject != nullptr) AddDependsOn(globalCore->OptionalSceneObject);
  AddDependsOn(globalCore->MainSceneObject);
  Update(kUpdateEverything, ctx);
  loading = false;
  return result;
}

int QV_Mover::ParameterSetLoaded(int set, HostValue value) {
  constexpr int kSetOneCount = 10;
  if (set >= 1) {
    for (int i = 0; i < kSetOneCount; ++i) Params.Items[i]->ParameterLoaded(value);
  }
  if (set >= 2) {
    for (int i = kSetOneCount; i < kParamCount; ++i) Params.Items[i]->ParameterLoaded(value);
  }
  if (set == 1) {
    // Data written before the last five parameters existed: the two new
    // sea-level choices are off, and a "Zero Offset!" stored as set meant
    // that the Position relative to offset held longitude, latitude and
    // height.
    FunContext* ctx = globalCore->CurrentContext;
    IntParam(*this, kVerticalSeaLevelParam).SetIntValue(0, ctx);
    IntParam(*this, kPointsToSeaLevelParam).SetIntValue(0, ctx);
    const bool relativeSeaLevel = IntParam(*this, kRelativeSeaLevelParam).GetIntValue() != 0;
    SParam<Vec3d>& relative = VecParam(*this, kRelativeOffsetParam);
    if (IntParam(*this, kZeroOffsetParam).GetIntValue() != 0) {
      // Every key held a triple, not only the one at the current time. The
      // keys are converted in place (same times, same count); between two
      // keys the offset is then interpolated as a cartesian point, where the
      // old data interpolated the triple.
      for (int key = 0; key < relative.KeyCount(); ++key) {
        const double time = relative.KeyTime(key);
        relative.SetKey(time, FromLongLatHeight(relative.OwnValueAt(time), relativeSeaLevel));
      }
      // A driver supplies triples too: it drives the group's "Long / Lat /
      // Height" from now on, which makes that the master of the pair, and
      // the full update derives the offset from it.
      SParam<Vec3d>& relativeTriple = VecParam(*this, kRelativeLongLatHeightParam);
      if (relative.DriverLink != nullptr && relativeTriple.DriverLink == nullptr) {
        relativeTriple.DriverLink = relative.DriverLink;
        relative.DriverLink = nullptr;
      }
    }
    Vec3d stored;
    relative.GetStoredValue(stored);
    VecParam(*this, kRelativeLongLatHeightParam)
        .SetValue(ToLongLatHeight(stored, relativeSeaLevel), ctx);
    VecParam(*this, kVerticalOffsetParam).GetStoredValue(stored);
    VecParam(*this, kVerticalLongLatHeightParam).SetValue(ToLongLatHeight(stored, false), ctx);
    VecParam(*this, kPointsToOffsetParam).GetStoredValue(stored);
    VecParam(*this, kPointsToLongLatHeightParam).SetValue(ToLongLatHeight(stored, false), ctx);
    return 1;
  }
  return (set >= 2 && set <= 4) ? 1 : 0;
}

void QV_Mover::WriteParameter(int index, const Vec3d& value, FunContext* ctx) {
  if (qv_mover::IsDriven(*this, index)) return;
  PrepareForParameterSetChanged();
  VecParam(*this, index).SetValue(value, ctx);
  ParameterSetChanged();
}

bool QV_Mover::SeaLevelChoice(int seaLevelParam) const {
  return IntParam(*this, seaLevelParam).GetIntValue() != 0;
}
