// SPDX-License-Identifier: Apache-2.0
// Param: the type-independent part of the host's parameters.
#include "host/mojo/param.h"

#include "host/mojo/core.h"

double ContextTime(const FunContext* ctx) {
  return ctx != nullptr ? ctx->Time : globalCore->CurrentTime;
}

ParamDriver::ParamDriver() = default;
ParamDriver::~ParamDriver() = default;

Param::Param(ParamObj* owner, ParamType type) : owner_(owner), type_(type) {}

Param::~Param() { delete DriverLink; }

int Param::GetDefaultWidgetKind() { return 11; }

void Param::ParameterLoaded(HostValue value) { LoadedWith = value; }

void Param::SetRange(double& low, double& high) {
  RangeLow = low;
  RangeHigh = high;
  HasRange = true;
  // Only the numeric types have editor limits; int and string keep theirs.
  if (auto* d = dynamic_cast<SParam<double>*>(this)) {
    d->Low = low;
    d->High = high;
  } else if (auto* v = dynamic_cast<SParam<Vec3d>*>(this)) {
    v->Low = {low, low, low};
    v->High = {high, high, high};
  }
}
