// SPDX-License-Identifier: Apache-2.0
// Export macro of the host utility library (MojoUtil).
#pragma once

#if defined(_WIN32)
#if defined(MOJOUTIL_BUILD)
#define MOJOUTIL_API __declspec(dllexport)
#else
#define MOJOUTIL_API __declspec(dllimport)
#endif
#else
#define MOJOUTIL_API __attribute__((visibility("default")))
#endif
