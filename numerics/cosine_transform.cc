// SPDX-License-Identifier: Apache-2.0
// The public transforms: each runs the fastest kernel set this processor supports (see
// cosine_transform_kernels.h); every set gives the same bits. Standard library only.
#include "numerics/cosine_transform.h"

#include "numerics/cosine_transform_kernels.h"

namespace qv::numerics {

bool Avx2KernelsAvailable() {
#ifdef QV_DCT_AVX2_KERNELS
  // Asked once; the processor's answer (which includes the operating system saving the
  // 256-bit registers) does not change while the process runs.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

#ifdef QV_DCT_AVX2_KERNELS
#define QV_DCT_DISPATCH(routine, ...) \
  (Avx2KernelsAvailable() ? avx2::routine(__VA_ARGS__) : baseline::routine(__VA_ARGS__))
#else
#define QV_DCT_DISPATCH(routine, ...) baseline::routine(__VA_ARGS__)
#endif

void BitReverse(int n, double* a) { QV_DCT_DISPATCH(BitReverse, n, a); }
void BitReversePairs(int n, double* a) { QV_DCT_DISPATCH(BitReversePairs, n, a); }
void ComplexDft(int n, double wr, double wi, double* a) {
  QV_DCT_DISPATCH(ComplexDft, n, wr, wi, a);
}
void RealDft(int n, double wr, double wi, double* a) { QV_DCT_DISPATCH(RealDft, n, wr, wi, a); }
void DctIII(int n, double wr, double wi, double* a) { QV_DCT_DISPATCH(DctIII, n, wr, wi, a); }
void DctI(int n, double wr, double wi, double* a) { QV_DCT_DISPATCH(DctI, n, wr, wi, a); }

}  // namespace qv::numerics
