// SPDX-License-Identifier: Apache-2.0
// FunContext: the evaluation context handed to every parameter read and write.
#pragma once

// An evaluation happens at one scene time, in seconds. Parameters are read
// and written at that time (keys are placed there).
struct FunContext {
  double Time = 0.0;
};
