// SPDX-License-Identifier: Apache-2.0
// The reserve given back on the first failed allocation, and the count of failed allocations.
#include "tools/qvhost/commands/memory_reserve.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace qv::qvhost::commands {

namespace {

// Below this a reserve is not worth holding.
constexpr std::size_t kSmallestReserveBytes = std::size_t{256} << 10;

std::atomic<std::uint64_t> failedAllocations{0};
std::atomic<void*> reserve{nullptr};

// operator new calls this when it finds no memory: count, give the reserve
// back (once), and fail. It never returns, so the allocation that found no
// memory fails rather than taking the reserve itself.
void OnAllocationFailure() {
  failedAllocations.fetch_add(1);
  std::free(reserve.exchange(nullptr));
  throw std::bad_alloc();
}

}  // namespace

void InstallMemoryReserve(std::size_t bytes) {
  if (reserve.load() == nullptr) {
    // Under a limit of address space (ulimit -v) an eighth of it at most,
    // and less when even that cannot be had: the reserve is to let the
    // program end well, not to leave it no room to work.
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      bytes = std::min<std::size_t>(bytes, limit.rlim_cur / 8);
    }
    // malloc, not new: a reserve that cannot be taken is no failure of a
    // command. A block this large is mapped, not carved from the heap, so
    // freeing it gives the address space back.
    void* block = nullptr;
    for (; block == nullptr && bytes >= kSmallestReserveBytes; bytes /= 2)
      block = std::malloc(bytes);
    void* none = nullptr;
    if (block != nullptr && !reserve.compare_exchange_strong(none, block)) std::free(block);
  }
  std::set_new_handler(OnAllocationFailure);
}

std::uint64_t FailedAllocations() { return failedAllocations.load(); }

}  // namespace qv::qvhost::commands
