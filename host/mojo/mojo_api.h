// SPDX-License-Identifier: Apache-2.0
// Export macro of the host object library (mojo).
#pragma once

#if defined(_WIN32)
#if defined(MOJO_BUILD)
#define MOJO_API __declspec(dllexport)
#else
#define MOJO_API __declspec(dllimport)
#endif
#else
#define MOJO_API __attribute__((visibility("default")))
#endif
