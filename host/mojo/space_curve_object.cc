// SPDX-License-Identifier: Apache-2.0
// SpaceCurveObject's key function: its vtable and type_info live in mojo, exported.
#include "host/mojo/space_curve_object.h"

SpaceCurveObject::SpaceCurveObject() = default;
SpaceCurveObject::~SpaceCurveObject() = default;
