// SPDX-License-Identifier: Apache-2.0
// CurveHolder and Curve: the host's editable function curves.
//
// A curve is a piecewise cubic Bezier through its control points. Each
// control point holds six doubles: the point (x, y), its incoming handle
// (x, y) and its outgoing handle (x, y). Between two neighbouring points P0
// and P1 the segment runs P0, P0's outgoing handle, P1's incoming handle, P1.
// The curve's value at x is the y of the segment point whose x is x; handles
// are clamped in x to the segment so that x(t) is monotonic and every x has
// one value.
#pragma once

#include <string>

#include "host/mojo/mojo_api.h"

struct CurvePoint {
  double Values[6] = {0, 0, 0, 0, 0, 0};
  CurvePoint* Next = nullptr;
};

class MOJO_API Curve {
 public:
  // A fresh curve has two control points: (0, 0) and (1, 1), with handles a
  // third of the way along the straight line between them.
  Curve();
  ~Curve();
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;

  // The list of control points, sorted by x; never empty. The points lie
  // in one array in list order (each Next is the element after it), so a
  // point's Values may be written in place; the list itself is only ever
  // changed by SetPoints.
  CurvePoint* FirstPoint() { return points_; }
  const CurvePoint* FirstPoint() const { return points_; }
  int PointCount() const { return count_; }
  // Replaces all control points with `count` points of six doubles each,
  // sorted by x (a stable sort, O(n log n): equal x keep their order; a NaN
  // x sorts after every number). A count below 1 leaves the curve as it was
  // and returns false; so does a failed allocation, which throws.
  bool SetPoints(const double (*points)[6], int count);

  // The value at x. Left of the first point the first point's y, right of
  // the last point the last point's y (the ends are held). The segment is
  // found by bisection, O(log n); allocates nothing.
  double Evaluate(double x) const;

 private:
  CurvePoint* points_ = nullptr;  // count_ points, new[]
  int count_ = 0;
  // How many of them, from the first, have an x that is a number (the rest
  // have NaN): the range Evaluate bisects.
  int numbered_ = 0;
};

class MOJO_API CurveHolder {
 public:
  CurveHolder(int type, const std::string& name);
  ~CurveHolder();
  CurveHolder(const CurveHolder&) = delete;
  CurveHolder& operator=(const CurveHolder&) = delete;

  // Ranges of the curve's editor: x from input low to high, y from output
  // low to high. They do not clip EvalGrey.
  void SetInputRange(double low, double high);
  void SetOutputRange(double low, double high);
  // The holder's curve of this type (1: the function curve); created on
  // first request. Any other type gives null.
  Curve* GetCurve(int type);
  // The value of the type-1 curve at x (see Curve::Evaluate).
  double EvalGrey(double x) const;

  int Type() const { return type_; }
  const std::string& Name() const { return name_; }
  double InputLow = 0.0;
  double InputHigh = 1.0;
  double OutputLow = 0.0;
  double OutputHigh = 1.0;

 private:
  int type_;
  std::string name_;
  Curve* curve_ = nullptr;
};
