// SPDX-License-Identifier: Apache-2.0
// The transforms' kernel sets, one per instruction set, behind the public routines of
// cosine_transform.h (which pick one at run time). Internal to qv_numerics, its tests and its
// benchmark: each set has the public routines' signatures, contract and results, bit for bit,
// and only the instructions differ. Standard library only.
#ifndef QV_NUMERICS_COSINE_TRANSFORM_KERNELS_H_
#define QV_NUMERICS_COSINE_TRANSFORM_KERNELS_H_

namespace qv::numerics {

// Two-lane SSE2 vectors: runs on every x86-64 processor (and is plain C++ elsewhere).
namespace baseline {
void BitReverse(int n, double* a);
void BitReversePairs(int n, double* a);
void ComplexDft(int n, double wr, double wi, double* a);
void RealDft(int n, double wr, double wi, double* a);
void DctIII(int n, double wr, double wi, double* a);
void DctI(int n, double wr, double wi, double* a);
}  // namespace baseline

// Four-lane AVX vectors in the butterflies and the tiled bit reversal, where the compiler
// targets x86-64 outside Windows (whose 64-bit ABI leaves 32-byte stack spills misaligned in
// some compilers); elsewhere a copy of the baseline set. Call only where
// Avx2KernelsAvailable().
namespace avx2 {
void BitReverse(int n, double* a);
void BitReversePairs(int n, double* a);
void ComplexDft(int n, double wr, double wi, double* a);
void RealDft(int n, double wr, double wi, double* a);
void DctIII(int n, double wr, double wi, double* a);
void DctI(int n, double wr, double wi, double* a);
}  // namespace avx2

// Whether the avx2 set was built and this processor (and its operating system) runs it.
bool Avx2KernelsAvailable();

}  // namespace qv::numerics

#endif  // QV_NUMERICS_COSINE_TRANSFORM_KERNELS_H_
