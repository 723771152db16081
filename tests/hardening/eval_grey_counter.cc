// SPDX-License-Identifier: Apache-2.0
// CurveHolder::EvalGrey interposed: counts every call, then runs the host library's own.
#include "tests/hardening/eval_grey_counter.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "host/mojo/curve.h"

namespace qv::hardening {
namespace {

int64_t calls = 0;

// The host's definition, next in the lookup order after this executable.
using EvalGreyFn = double (*)(const CurveHolder*, double);
EvalGreyFn HostEvalGrey() {
  static const EvalGreyFn host = [] {
    void* symbol = dlsym(RTLD_NEXT, "_ZNK11CurveHolder8EvalGreyEd");
    if (symbol == nullptr) {
      std::fprintf(stderr, "eval_grey_counter: no CurveHolder::EvalGrey after this executable\n");
      std::abort();
    }
    return reinterpret_cast<EvalGreyFn>(symbol);
  }();
  return host;
}

}  // namespace

int64_t EvalGreyCalls() { return calls; }

}  // namespace qv::hardening

double CurveHolder::EvalGrey(double x) const {
  ++qv::hardening::calls;
  return qv::hardening::HostEvalGrey()(this, x);
}
