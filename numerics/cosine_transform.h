// SPDX-License-Identifier: Apache-2.0
// Fast in-place cosine and Fourier transforms on power-of-two arrays of doubles.
//
// Four layered, unnormalised routines: DctI (type-I cosine transform of n+1 values) applies
// DctIII (half-sample cosine transform) to ever shorter leading segments of its array; DctIII
// uses RealDft (real Fourier transform, packed spectrum); RealDft uses ComplexDft (radix-2
// complex transform, positive exponent). None of them allocates, keeps a table or calls a
// trigonometric function: every twiddle factor comes from recurrences on the one
// (cosine, sine) pair that the caller passes, and the routines trust that pair unchecked.
// Every routine is meant for the direction in which that sine is positive.
//
// The routines keep no state and may run concurrently on different arrays. n must be a power
// of two no smaller than the stated minimum; other n is undefined behaviour (asserted in debug
// builds).
//
// Entries that are not finite go through the same IEEE operations as any other: an output is
// an infinity or a signed zero exactly as those operations make it, and every output that is a
// NaN is the NaN that the processor makes of inf - inf (on x86 0xfff8000000000000: sign bit
// set, zero payload), whether it comes from a NaN entry, from infinite ones (inf - inf,
// inf * 0) or from finite entries whose sums overflow; the signs and payloads of NaN entries
// are not kept. So every input, finite or not, gives the same bits whichever kernel set the
// processor runs. Which outputs are not finite follows the routine's operations rather than
// the defining sums: DctI with n = 2 leaves a0 - a2 finite beside an infinite a1, whose cosine
// there is 0.
#ifndef QV_NUMERICS_COSINE_TRANSFORM_H_
#define QV_NUMERICS_COSINE_TRANSFORM_H_

namespace qv::numerics {

// Permutes a[0..n-1]: the entry at index i moves to the index whose log2(n) bits are those of
// i in reverse order. An involution; n <= 2 leaves a untouched.
void BitReverse(int n, double* a);

// The permutation of BitReverse applied to the n/2 complex pairs (a[2p], a[2p+1]) of a[0..n-1].
// n >= 4.
void BitReversePairs(int n, double* a);

// Complex view A[p] = a[2p] + i*a[2p+1], N = n/2 values, n >= 4, (wr, wi) = (cos(2*pi/n),
// sin(2*pi/n)). Leaves A[k] = sum_{j<N} A[j]*exp(+2*pi*i*j*k/N) in natural order.
void ComplexDft(int n, double wr, double wi, double* a);

// n >= 2, (wr, wi) = (cos(pi/n), sin(pi/n)). With R[k] = sum_{j<n} a[j]*cos(2*pi*j*k/n) and
// I[k] = sum_{j<n} a[j]*sin(2*pi*j*k/n) (plus sign), leaves the packed spectrum
// a[0] = R[0], a[1] = R[n/2], and a[2k] = R[k], a[2k+1] = I[k] for 0 < k < n/2.
void RealDft(int n, double wr, double wi, double* a);

// n >= 2, (wr, wi) = (cos(pi/(2n)), sin(pi/(2n))). Leaves
// C[k] = sum_{j<n} a[j]*cos(pi*j*(2k+1)/(2n)) for k = 0..n-1; the j = 0 term is not halved.
void DctIII(int n, double wr, double wi, double* a);

// Works on the n+1 entries a[0..n], n >= 2, (wr, wi) = (cos(pi/n), sin(pi/n)). Leaves
// C[k] = sum_{j=0..n} a[j]*cos(pi*j*k/n) for k = 0..n; both end terms enter with full weight.
void DctI(int n, double wr, double wi, double* a);

}  // namespace qv::numerics

#endif  // QV_NUMERICS_COSINE_TRANSFORM_H_
