// SPDX-License-Identifier: Apache-2.0
// ObjectBaseName: the name a new object takes from its type name.
#pragma once

#include <string>

#include "host/mojoutil/mojo_util_api.h"

// The type name without its maker prefix (everything up to and including the
// first '_'): "QV_Mover" gives "Mover". A type name without '_', or with
// nothing after it, is returned unchanged. Deterministic; the scene makes
// names unique when an object joins it.
MOJOUTIL_API std::string ObjectBaseName(const std::string& typeName);
