// SPDX-License-Identifier: Apache-2.0
// QV_NurbsObject: parameters, the rebuild of the curve, arc-length queries and drawing.
#include "nurbs/nurbs_object.h"

#include <GL/gl.h>

#include <algorithm>
#include <cassert>
#include <utility>

#include "host/mojo/core.h"
#include "host/mojo/param.h"
#include "host/mojoutil/object_base_name.h"
#include "nurbs/number_list.h"

namespace {

using qv::nurbs::NurbsCurve;
using qv::nurbs::ParseNumberList;

constexpr int kInitialDegree = 3;
// Four points are the fewest that degree 3 accepts (degree + 1), so with the default knots, four
// zeros and four ones, the initial curve is a single cubic piece without interior knots.
constexpr const char* kInitialPoints = "0 0 0; 100 0 0; 100 100 0; 200 100 0";
// Drawn samples per entry of the arc-length table (entries are short where
// the curve bends, so this follows the curvature).
constexpr int kSamplesPerTableEntry = 4;

template <typename T>
SParam<T>& ParamAt(QV_NurbsObject& object, int index) {
  // The index and T must match the AddParam call that filled the slot in the constructor. The cast
  // itself checks nothing, and the assertion is gone in builds with NDEBUG.
  Param* param = object.Params.Items[index];
  assert(param->Type() == ParamTypeOf<T>() && "curve parameter of an unexpected type");
  return *static_cast<SParam<T>*>(param);
}

template <typename T>
SParam<T>* AddParam(QV_NurbsObject& object, int index, const T& initial, const char* label) {
  auto* param = new SParam<T>(&object, initial);
  object.Params.Items[index] = param;
  param->Label = label;
  param->WidgetKind = 11;
  return param;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The reason, in the parameters' own terms, for a definition NurbsCurve
// rejected with `status`.
std::string ProblemOf(NurbsCurve::Status status, int degree, std::size_t points,
                      std::size_t weights, std::size_t knots) {
  using Status = NurbsCurve::Status;
  const std::string p = std::to_string(degree);
  switch (status) {
    case Status::kValid:
      return "";
    case Status::kBadDegree:
      return "\"Degree\" " + p + ": expected 1 to " + std::to_string(NurbsCurve::kMaxDegree);
    case Status::kTooFewPoints:
      return Plural(points, "control point", "control points") + ", degree " + p + " needs " +
             std::to_string(degree + 1);
    case Status::kBadPoint:
      return "a control point is not finite";
    case Status::kBadWeights:
      // Define reports a wrong count and a bad value under the same status, so the counts are
      // compared again here to tell them apart: 3 weights for 4 points gives the count message, 4
      // weights with one of them negative gives the other.
      if (weights != points) {
        return Plural(weights, "weight", "weights") + " for " +
               Plural(points, "control point", "control points") +
               " (give one per point, or none for all 1)";
      }
      return "a weight is not a positive finite number";
    case Status::kBadKnots:
      // An empty list is not a wrong count, since it selects the default knots. For 4 points of
      // degree 3 the expected number is 4 + 3 + 1 = 8.
      if (knots != 0 && knots != points + static_cast<std::size_t>(degree) + 1) {
        return Plural(knots, "knot", "knots") + " for " +
               Plural(points, "control point", "control points") + " of degree " + p +
               ": expected " + std::to_string(points + degree + 1) +
               " (points + degree + 1), or none for clamped uniform knots";
      }
      return "the knots decrease, repeat a value more than degree + 1 times (degree times "
             "inside the curve) or leave the curve no parameter range";
    case Status::kZeroLength:
      return "the curve has length 0 (its control points are all in one place)";
  }
  // Every enumerator returns inside the switch, so this is reached only by a value outside the
  // enumeration. With no default case, the compiler can warn when a new status is left without a
  // message.
  return "the curve cannot be evaluated";
}

}  // namespace

QV_NurbsObject::QV_NurbsObject() {
  ObjectName = ObjectBaseName(QV_NurbsObject::GetTypeName());
  // The trailing parentheses set every slot to null until AddParam fills it.
  Params.Items = new Param*[kParamCount]();
  Params.Count = kParamCount;
  AddParam<int>(*this, kDegreeParam, kInitialDegree, "Degree");
  AddParam<std::string>(*this, kPointsParam, kInitialPoints, "Control Points");
  AddParam<std::string>(*this, kWeightsParam, "", "Weights");
  AddParam<std::string>(*this, kKnotsParam, "", "Knots");
  ControlLayout.Append({0, 0});
  for (int i = 0; i < kParamCount; ++i) ControlLayout.Append({1, i});
  // This has to come after the four AddParam calls, because Rebuild reads every parameter through
  // its slot.
  Rebuild(globalCore->CurrentContext);
}

QV_NurbsObject::~QV_NurbsObject() = default;

uint32_t QV_NurbsObject::GetPlugId() { return kPlugId; }

int QV_NurbsObject::GetPlugClass() { return kPlugClass; }

int QV_NurbsObject::GetPlugType() { return kPlugType; }

std::string QV_NurbsObject::GetTypeName() { return kTypeName; }

int QV_NurbsObject::PostLoad(TList<Plugged*>* loaded) {
  const int result = QV_Nurbs::PostLoad(loaded);
  // Dropping the flag forces a full rebuild after loading, even where the loaded values equal the
  // ones the curve was last built from.
  built_ = false;
  Rebuild(globalCore->CurrentContext);
  return result;
}

void QV_NurbsObject::Update(int change, FunContext* ctx) {
  // Rebuilding first means the curve already matches the parameters when the host's Update runs.
  Rebuild(ctx);
  QV_Nurbs::Update(change, ctx);
}

void QV_NurbsObject::ListAcceptedPlugs(int /*index*/, TList<PlugPair>& /*accepted*/) {}

int QV_NurbsObject::ParameterSetLoaded(int set, HostValue value) {
  if (set != 1 && set != 2) return 0;
  for (int i = 0; i < Params.Count; ++i) Params.Items[i]->ParameterLoaded(value);
  return 1;
}

// The curve's four parameters have never changed; they form set 1 and also
// set 2, the number under which the host saves every current record.
int QV_NurbsObject::ParameterSetSize(int set) { return set == 1 || set == 2 ? kParamCount : -1; }

void QV_NurbsObject::WireDraw(DrawingContext* /*dc*/) { DrawCurve(); }

void QV_NurbsObject::ShadeDraw(DrawingContext* /*dc*/) { DrawCurve(); }

double QV_NurbsObject::CurveLength() { return curve_.Length(); }

bool QV_NurbsObject::IsCurveValid() { return curve_.IsValid(); }

double QV_NurbsObject::PointAtLength(double s, Vec3d* point, Vec3d* tangent, Vec3d* extra) {
  // The output vectors are left untouched here. A return of 0 can also be a real parameter value,
  // so callers tell the cases apart with IsCurveValid.
  if (!curve_.IsValid()) return 0.0;
  const double u = curve_.ParameterAtLength(s);
  Vec3d d[3];
  curve_.Derivatives(u, 2, d);
  if (point != nullptr) *point = d[0];
  // With T = C'/|C'|: dC/ds = T and d2C/ds2 = (C'' - (C''.T) T) / |C'|^2.
  const double speed = qv::nurbs::LengthOf(d[1]);
  Vec3d unitTangent;
  Vec3d curvature;
  // Where the speed is zero there is no direction to normalise, so both vectors keep their default
  // value instead of being divided by zero.
  if (speed > 0.0) {
    unitTangent = d[1] / speed;
    // For C' = (2, 0, 0) and C'' = (3, 4, 0), T is (1, 0, 0) and C''.T is 3, which leaves (0, 4,
    // 0); divided by 2 * 2 this gives (0, 1, 0), a bend of radius 1.
    curvature = (d[2] - unitTangent * d[2].Dot(unitTangent)) / (speed * speed);
  }
  if (tangent != nullptr) *tangent = unitTangent;
  if (extra != nullptr) *extra = curvature;
  return u;
}

std::string QV_NurbsObject::CurveProblem() { return problem_; }

bool QV_NurbsObject::PointAtParameter(double u, Vec3d* point, Vec3d* derivative) {
  if (!curve_.IsValid()) return false;
  Vec3d d[2];
  curve_.Derivatives(u, 1, d);
  if (point != nullptr) *point = d[0];
  // This is the raw derivative by u, not a unit vector as the tangent of PointAtLength is; its
  // length is the speed |C'(u)|.
  if (derivative != nullptr) *derivative = d[1];
  return true;
}

void QV_NurbsObject::Rebuild(FunContext* ctx) {
  int degree = 0;
  ParamAt<int>(*this, kDegreeParam).GetValue(degree, ctx);
  std::string points = ParamAt<std::string>(*this, kPointsParam).GetStringValue(ctx);
  std::string weights = ParamAt<std::string>(*this, kWeightsParam).GetStringValue(ctx);
  std::string knots = ParamAt<std::string>(*this, kKnotsParam).GetStringValue(ctx);
  // The lists are compared as text, so a change of separators alone also rebuilds, though the
  // numbers are the same.
  if (built_ && degree == builtDegree_ && points == builtPoints_ && weights == builtWeights_ &&
      knots == builtKnots_) {
    return;
  }

  std::vector<double> coordinates;
  std::vector<double> weightList;
  std::vector<double> knotList;
  std::vector<Vec3d> controlPoints;
  // The first list that does not read, and why.
  std::string bad;
  std::string unreadable;
  // The chain stops at the first failure, so `bad` belongs to the list named in the message.
  if (!ParseNumberList(points, coordinates, &bad)) {
    unreadable = "\"Control Points\": \"" + bad + "\" is not a finite number";
  } else if (coordinates.size() % 3 != 0) {
    unreadable = "\"Control Points\": " + Plural(coordinates.size(), "number", "numbers") +
                 " do not make points of three (x y z)";
  } else if (!ParseNumberList(weights, weightList, &bad)) {
    unreadable = "\"Weights\": \"" + bad + "\" is not a finite number";
  } else if (!ParseNumberList(knots, knotList, &bad)) {
    unreadable = "\"Knots\": \"" + bad + "\" is not a finite number";
  }
  if (unreadable.empty()) {
    // The remainder test above guarantees that i + 1 and i + 2 are in range.
    for (std::size_t i = 0; i < coordinates.size(); i += 3) {
      controlPoints.emplace_back(coordinates[i], coordinates[i + 1], coordinates[i + 2]);
    }
  }
  // The counts are taken before the lists are moved into Define, because ProblemOf still needs
  // them afterwards.
  const std::size_t pointCount = controlPoints.size();
  const std::size_t weightCount = weightList.size();
  const std::size_t knotCount = knotList.size();
  // Unreadable text leaves no points, and with them an invalid curve.
  const NurbsCurve::Status status =
      curve_.Define(degree, std::move(controlPoints), std::move(weightList), std::move(knotList));
  // A reading error takes precedence: the status then only reflects the emptied point list and
  // would hide the real cause.
  problem_ = unreadable.empty() ? ProblemOf(status, degree, pointCount, weightCount, knotCount)
                                : unreadable;

  // Clearing comes before the validity test, so an invalid curve keeps neither the old line nor
  // the old box.
  polyline_.clear();
  BBoxMin = Vec3d();
  BBoxMax = Vec3d();
  if (curve_.IsValid()) {
    // Samples are spaced evenly in the parameter over the whole domain; the table sets their
    // number, not their places. A table of 8 entries gives 32 segments and 33 points.
    const int samples = kSamplesPerTableEntry * curve_.TableSize();
    polyline_.reserve(static_cast<std::size_t>(samples) + 1);
    const double low = curve_.DomainLow();
    const double width = curve_.DomainHigh() - low;
    for (int i = 0; i <= samples; ++i) {
      Vec3d d[1];
      // Should rounding push the last parameter past the end of the domain, Derivatives clamps it
      // back.
      curve_.Derivatives(low + width * i / samples, 0, d);
      polyline_.push_back(d[0]);
    }
    // With positive weights the curve lies in the hull of its control points.
    BBoxMin = BBoxMax = curve_.Points().front();
    // The box starts from the first control point so that the origin is not drawn into it. It may
    // be larger than the curve, but it never cuts it off.
    for (const Vec3d& p : curve_.Points()) {
      BBoxMin = Vec3d(std::min(BBoxMin.x, p.x), std::min(BBoxMin.y, p.y), std::min(BBoxMin.z, p.z));
      BBoxMax = Vec3d(std::max(BBoxMax.x, p.x), std::max(BBoxMax.y, p.y), std::max(BBoxMax.z, p.z));
    }
  }

  // Set after a failed definition too, so that unchanged bad input is not parsed again on each
  // Update.
  built_ = true;
  builtDegree_ = degree;
  builtPoints_ = std::move(points);
  builtWeights_ = std::move(weights);
  builtKnots_ = std::move(knots);
}

void QV_NurbsObject::DrawCurve() {
  // Drawing uses only the stored samples and never evaluates the curve; the list is empty while
  // the curve is invalid.
  if (polyline_.empty()) return;
  glBegin(GL_LINE_STRIP);
  for (const Vec3d& p : polyline_) glVertex3d(p.x, p.y, p.z);
  glEnd();
}
