// SPDX-License-Identifier: Apache-2.0
// Replacement global operator new / delete that count allocations (see allocation_counter.h).
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

#include "tests/support/dll_heap_routes.h"

namespace {

long allocations = 0;

#if defined(_WIN32)
// The DLLs' own operator new reaches the heap here (see dll_heap_routes.h):
// every block they take counts, realloc's included.
void* CountedMalloc(std::size_t size) {
  void* p = std::malloc(size);
  if (p != nullptr) ++allocations;
  return p;
}
void* CountedCalloc(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  if (p != nullptr) ++allocations;
  return p;
}
void* CountedRealloc(void* block, std::size_t size) {
  void* p = std::realloc(block, size);
  if (p != nullptr) ++allocations;
  return p;
}
void PlainFree(void* block) { std::free(block); }
#endif

void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++allocations;
  return p;
}

}  // namespace

long AllocationCount() {
#if defined(_WIN32)
  // Covers the DLLs loaded since the last call.
  RouteDllHeaps({CountedMalloc, CountedCalloc, CountedRealloc, PlainFree});
#endif
  return allocations;
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) ++allocations;
  return p;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
