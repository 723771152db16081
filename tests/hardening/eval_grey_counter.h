// SPDX-License-Identifier: Apache-2.0
// EvalGreyCalls: how often CurveHolder::EvalGrey ran, in the whole process, the loaded modules
// included.
//
// eval_grey_counter.cc defines CurveHolder::EvalGrey in the test executable,
// which exports it (ENABLE_EXPORTS): the dynamic linker then binds every
// module's call to this definition, which counts and hands the call on to
// the host library's own (found with dlsym(RTLD_NEXT)), so the evaluation
// is unchanged and only observed.
#pragma once

#include <cstdint>

namespace qv::hardening {

// Calls since the process started.
int64_t EvalGreyCalls();

}  // namespace qv::hardening
