// SPDX-License-Identifier: Apache-2.0
// AllocationCount: how many times operator new ran, across every library of the process.
//
// allocation_counter.cc replaces the global operator new and delete in the
// test executable; the executable's definitions take the place of the
// standard library's for the loaded modules and host libraries too, so the
// count covers everything that allocates through new (std::string, vectors,
// new[]). On Windows, where each DLL has an operator new of its own, the
// DLLs' heap calls are counted as well (dll_heap_routes.h): there the count
// also takes in a DLL's own malloc, calloc and realloc calls. Single-threaded
// use only.
#pragma once

// The number of successful operator new / new[] calls so far.
long AllocationCount();
