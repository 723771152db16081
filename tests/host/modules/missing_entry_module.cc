// SPDX-License-Identifier: Apache-2.0
// A test library that is no module: it exports none of the entry points
// but one.
extern "C" int NumPlugs() { return 1; }
