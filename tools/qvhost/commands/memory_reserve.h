// SPDX-License-Identifier: Apache-2.0
// Running out of memory, told as itself: a reserve given back on the first failed allocation, and
// a count of failed allocations that the commands look at.
//
// An allocation that fails deep inside a library (a module that answers
// "no object" when its own allocation failed, a JSON document whose
// destructor allocates while it unwinds) would otherwise end a command as
// bad input or abort the program. With the handler installed, every failed
// `operator new` in the process is counted, and the first one gives back a
// reserve of address space before it fails as usual (std::bad_alloc), so
// that what unwinds and what reports it has room. A command that saw a
// failed allocation ends with kOutOfMemory and "out of memory"
// (Reporter), having removed what it had begun to write.
//
// The handler is the process's: the front end (cli/main.cc) installs it.
// Uses the C++ runtime and POSIX getrlimit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::qvhost::commands {

// Address space held back for unwinding once memory runs out: larger than
// what the destructors of a scene of a hundred thousand objects allocate.
inline constexpr std::size_t kMemoryReserveBytes = std::size_t{64} << 20;

// Sets the process's new-handler (std::set_new_handler) to the one above
// and takes the reserve (untouched address space): `bytes`, at most an
// eighth of an address-space limit (RLIMIT_AS), less when that much cannot
// be had. Calling it again takes the reserve again when it was given back.
void InstallMemoryReserve(std::size_t bytes = kMemoryReserveBytes);

// How many allocations have failed in this process since the handler was
// installed (0 without it).
std::uint64_t FailedAllocations();

}  // namespace qv::qvhost::commands
