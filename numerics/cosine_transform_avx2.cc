// SPDX-License-Identifier: Apache-2.0
// The transforms' AVX2 kernel set (see cosine_transform_kernels.inc). The build compiles this
// file alone with -mavx2 and -ffp-contract=off: AVX2 brings no fused multiply-add (that is a
// separate extension), and contraction stays off so that no compiler could fuse a product
// into a sum and change the bits. Standard library only.
#define QV_DCT_KERNELS avx2
#include "numerics/cosine_transform_kernels.inc"
