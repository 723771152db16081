// The replacement operator new behind AllocationCounter. In a file of its
// own so that no caller sees the malloc beneath it.
#include "tests/host/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> allocations{0};
std::atomic<int> counters{0};

}  // namespace

// Every plain form is replaced, so that whatever runtime (a sanitizer's
// included) is beneath, each allocation and its release come from one pair.
namespace {

void* Allocate(std::size_t size) noexcept {
  if (counters.load(std::memory_order_relaxed) > 0) allocations.fetch_add(1);
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

AllocationCounter::AllocationCounter() : start_(allocations.load()) { counters.fetch_add(1); }
AllocationCounter::~AllocationCounter() { counters.fetch_sub(1); }
int AllocationCounter::Count() const { return allocations.load() - start_; }
