// SPDX-License-Identifier: Apache-2.0
// The transforms' baseline kernel set (see cosine_transform_kernels.inc), built with the
// project's default target flags. Standard library only.
#define QV_DCT_KERNELS baseline
#include "numerics/cosine_transform_kernels.inc"
