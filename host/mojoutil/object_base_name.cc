// SPDX-License-Identifier: Apache-2.0
// ObjectBaseName: strips the maker prefix from a type name.
#include "host/mojoutil/object_base_name.h"

std::string ObjectBaseName(const std::string& typeName) {
  const std::size_t underscore = typeName.find('_');
  if (underscore == std::string::npos || underscore + 1 == typeName.size()) return typeName;
  return typeName.substr(underscore + 1);
}
