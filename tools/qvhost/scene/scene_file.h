// SPDX-License-Identifier: Apache-2.0
// Scene files: reading a file whole (writing goes through files/atomic_file.h).
#pragma once

#include <string>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

// Scene files are written with WriteFileAtomically (files/atomic_file.h):
// replaced whole or left as they were.

// Reads a whole file; false with a message in `error` when it cannot.
bool ReadFileText(const std::string& path, std::string& text, std::string* error);

}  // namespace qv::qvhost
