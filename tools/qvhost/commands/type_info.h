// SPDX-License-Identifier: Apache-2.0
// `qvhost info TYPE`: what an object type offers, read from a fresh object of the loaded module.
//
// The text lists the type's references (with the types each accepts), its
// parameters (index, the name a scene file uses, kind, initial value, range
// or choices) and its curves (ranges and initial values). Everything comes
// from an object the type's factory makes, so the user's guide quotes this
// text and cannot drift from the module.
//
// Uses: the plug-in registry, the host's object and parameter classes, the
// scene's parameter names.
#pragma once

#include <string>

class PluginRegistry;

namespace qv::qvhost {

// The description of `typeName`, or false with a message in *error for a
// type the registry does not know or whose factory makes no object.
bool DescribeType(const PluginRegistry& registry, const std::string& typeName, std::string* text,
                  std::string* error);

}  // namespace qv::qvhost
