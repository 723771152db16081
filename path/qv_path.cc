// SPDX-License-Identifier: Apache-2.0
// QV_Path: construction, destruction, persistence and the editor and drawing operations.
#include "path/qv_path.h"

#include <GL/gl.h>

#include <cassert>

#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojoutil/object_base_name.h"
#include "nurbs/qv_nurbs.h"
#include "plug/param_table.h"
#include "plug/plug_identity.h"

namespace {

using qv::plug::kPathIdentity;

// One control point of the host curve: point, incoming handle, outgoing
// handle, each (x, y).
void WriteControlPoint(CurvePoint& point, const double (&values)[6]) {
  for (int i = 0; i < 6; ++i) point.Values[i] = values[i];
}

}  // namespace

QV_Path::QV_Path() {
  ObjectName = ObjectBaseName(QV_Path::GetTypeName());

  // Parameters. The array is in place before the count says so, so that a
  // throw below leaves the host base with a list it can free.
  Params.Items = new Param*[kParamCount]();
  Params.Count = kParamCount;

  // The choice list behind "Speed Unit" first: the parameter starts as its
  // enumeration string, with the table's initial unit selected.
  const qv::path::Row& unitRow = qv::path::RowOf(kSpeedUnitParam);
  for (const char* unit : unitRow.choices) speedUnits.Append(unit);
  speedUnits.SetSelection(unitIndex);
  for (const qv::path::Row& row : qv::path::kParams) {
    if (row.type == ParamType::kString) {
      qv::plug::CreateParam(*this, row, speedUnits.GetEnumString());
    } else {
      qv::plug::CreateParam(*this, row);
    }
  }

  // The one reference, "Path", set by the host.
  ObjectRefs.Refs = new Plugged*[1]();
  ObjectRefs.Names = new std::string[1];
  ObjectRefs.Count = 1;
  ObjectRefs.Names[0] = "Path";

  // The speed profile: constant 0.1 over the input range 0 .. 1.
  CurveHolders.Items = new CurveHolder*[1]();
  CurveHolders.Count = 1;
  CurveHolder* profile = new CurveHolder(kProfileCurveType, "Speed Profile");
  CurveHolders.Items[0] = profile;
  profile->SetInputRange(0.0, 1.0);
  profile->SetOutputRange(0.0, 1.0);
  // The host's fresh curve has two points; one without any is left alone
  // (EvalGrey of such a curve is the host's affair).
  if (Curve* curve = profile->GetCurve(kProfileCurveType); curve != nullptr) {
    if (CurvePoint* first = curve->FirstPoint(); first != nullptr) {
      WriteControlPoint(*first, {0.0, 0.1, -0.1, 0.1, 0.1, 0.1});
      CurvePoint* last = first;
      while (last->Next != nullptr) last = last->Next;
      WriteControlPoint(*last, {1.0, 0.1, 0.9, 0.1, 1.1, 0.1});
    }
  }

  for (const LayoutEntry& entry : qv::path::kLayout) ControlLayout.Append(entry);
}

// speedUnits goes first, then the host base frees what it was handed; the
// path object is not the follower's.
QV_Path::~QV_Path() = default;

uint32_t QV_Path::GetPlugId() { return kPathIdentity.plugId; }

int QV_Path::GetPlugType() { return kPathIdentity.plugType; }

std::string QV_Path::GetTypeName() { return kPathIdentity.typeName; }

int QV_Path::PostLoad(TList<Plugged*>* loaded) { return ParamObj::PostLoad(loaded); }

void QV_Path::ListAcceptedPlugs(int /*index*/, TList<PlugPair>& accepted) {
  accepted.Append(PlugPair{QV_Nurbs::kPlugClass, QV_Nurbs::kPlugType});
}

void QV_Path::HandleDependsOnMessage(DependMessage msg, void* object, FunContext* ctx) {
  if (msg == kDependReset && ObjectRefs.Count > 0 && object == ObjectRefs.Refs[0]) {
    pathCurve = nullptr;
  }
  QV_PlugObject::HandleDependsOnMessage(msg, object, ctx);
}

void QV_Path::HandleDependedOnByMessage(DependMessage msg, void* object, FunContext* ctx) {
  if (msg == kDependReset && ObjectRefs.Count > 0 && object == ObjectRefs.Refs[0]) {
    pathCurve = nullptr;
  }
  QV_PlugObject::HandleDependedOnByMessage(msg, object, ctx);
}

int QV_Path::ParameterSetLoaded(int set, HostValue value) {
  if (set > 0) {
    for (int i = 0; i < Params.Count; ++i) Params.Items[i]->ParameterLoaded(value);
  }
  if (set == 1) {
    // Set 1 was written before "Time Offset" existed.
    Param* timeOffset = Params.Items[kTimeOffsetParam];
    assert(timeOffset->Type() == ParamType::kDouble && "\"Time Offset\" holds a double");
    static_cast<SParam<double>*>(timeOffset)->SetDoubleValue(0.0, globalCore->CurrentContext);
    return 1;
  }
  return (set >= 2 && set <= 4) ? 1 : 0;
}

void QV_Path::WireOverlay(DrawingContext* /*dc*/) {}

void QV_Path::ShadeOverlay(DrawingContext* /*dc*/) {
  if (globalCore->SuppressOverlay == 0) glDisable(GL_LIGHTING);
}

int QV_Path::SetPosition(Vec3d /*p*/, FunContext* ctx) {
  Update(kUpdateEverything, ctx);
  RefreshAppearance(0, ctx);
  return 1;
}

void QV_Path::UpdateAppearance(int /*what*/, FunContext* /*ctx*/) {
  PreviewColour.Red = 0.3f;
  PreviewColour.Green = 0.3f;
  PreviewColour.Blue = 0.8f;
}

int QV_Path::QueryVectorPair(int /*what*/, Vec3d* /*first*/, Vec3d* /*second*/) { return 0; }

VectorPair QV_Path::GetVectorPair(int /*what*/) { return VectorPair{}; }
