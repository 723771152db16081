// SPDX-License-Identifier: Apache-2.0
// QV_NurbsObject: the curve plug-in's scene object, a NURBS path with its parameters.
//
// Parameters, by index (the scene sets them; they may be keyed):
//   0 "Degree"          SParam<int>     1 to 3; initial 3.
//   1 "Control Points"  SParam<string>  three numbers per point (x y z, metres,
//                                       in the object's own frame); initial
//                                       "0 0 0; 100 0 0; 100 100 0; 200 100 0".
//   2 "Weights"         SParam<string>  one positive number per point; empty
//                                       (the initial value) means all 1.
//   3 "Knots"           SParam<string>  points + degree + 1 non-decreasing
//                                       numbers; empty (the initial value)
//                                       means clamped and uniform on 0 .. 1.
// Lists are numbers separated by spaces, commas or semicolons (see
// ParseNumberList), so "1 2 3; 4 5 6" and "1,2,3,4,5,6" are the same points.
// Text that does not parse, or a definition NurbsCurve rejects, makes the
// curve invalid (IsCurveValid false) until the parameters are fixed.
//
// The curve and its arc-length table are rebuilt from the parameters, read at
// the evaluation's time, when Update or PostLoad finds them different from the
// ones the curve was built from; the arc-length queries read only that cache
// and allocate nothing.
#pragma once

#include <cstdint>
#include <string>

#include "nurbs/nurbs_curve.h"
#include "nurbs/qv_nurbs.h"

class QV_NurbsObject final : public QV_Nurbs {
 public:
  static constexpr int kDegreeParam = 0;
  static constexpr int kPointsParam = 1;
  static constexpr int kWeightsParam = 2;
  static constexpr int kKnotsParam = 3;
  static constexpr int kParamCount = 4;

  // Creates the four parameters and the layout and builds the initial curve.
  QV_NurbsObject();
  ~QV_NurbsObject() override;

  uint32_t GetPlugId() override;
  int GetPlugClass() override;
  int GetPlugType() override;
  std::string GetTypeName() override;
  // The host's PostLoad, then the curve rebuilt from the loaded parameters.
  int PostLoad(TList<Plugged*>* loaded) override;
  // Rebuilds the curve if its parameters changed, then the host's Update.
  void Update(int change, FunContext* ctx) override;
  // Accepts no references.
  void ListAcceptedPlugs(int index, TList<PlugPair>& accepted) override;
  // Sets 1 and 2 (the same four parameters) pass `value` to the four
  // parameters and answer 1; anything else 0.
  int ParameterSetLoaded(int set, HostValue value) override;
  // 4 for sets 1 and 2, -1 otherwise.
  int ParameterSetSize(int set) override;
  // The curve as a line strip in the current colour (nothing while invalid).
  void WireDraw(DrawingContext* dc) override;
  void ShadeDraw(DrawingContext* dc) override;

  double CurveLength() override;
  bool IsCurveValid() override;
  double PointAtLength(double s, Vec3d* point, Vec3d* tangent, Vec3d* extra) override;
  bool PointAtParameter(double u, Vec3d* point, Vec3d* derivative) override;
  std::string CurveProblem() override;

  // The curve as last built (for tests and the benchmark of this plug-in).
  const qv::nurbs::NurbsCurve& Nurbs() const { return curve_; }

 private:
  // Reads the parameters at ctx's time; rebuilds when they differ from the
  // inputs of the current curve. Allocates only then (and for the reads).
  void Rebuild(FunContext* ctx);
  void DrawCurve();

  qv::nurbs::NurbsCurve curve_;
  // The parameter values the curve was built from.
  bool built_ = false;
  int builtDegree_ = 0;
  std::string builtPoints_;
  std::string builtWeights_;
  std::string builtKnots_;
  // Why the curve is invalid (empty while it is valid).
  std::string problem_;
  // Sample points for drawing, in the object's frame.
  std::vector<Vec3d> polyline_;
};
