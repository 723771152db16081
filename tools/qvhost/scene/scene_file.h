// SPDX-License-Identifier: Apache-2.0
// Scene files: reading a file whole (writing goes through files/atomic_file.h).
#pragma once

#include <cstdint>
#include <string>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

// Scene files are written with WriteFileAtomically (files/atomic_file.h):
// replaced whole or left as they were.

// The largest scene file read unless the caller allows more (64 MiB: a
// scene of a hundred thousand objects; reading one costs about twenty times
// its size in memory).
inline constexpr std::uint64_t kDefaultMaxSceneBytes = std::uint64_t{64} << 20;

// Reads a whole regular file of at most `maxBytes` bytes. False with a
// message in `error` (naming the path) when it cannot be read, is not a
// regular file (a directory, a device such as /dev/zero, a FIFO: what reads
// without end, or not at all, is refused before anything is read), or is
// larger than `maxBytes` (also one that grows past it while it is read).
bool ReadFileText(const std::string& path, std::string& text, std::string* error,
                  std::uint64_t maxBytes = kDefaultMaxSceneBytes);

}  // namespace qv::qvhost
