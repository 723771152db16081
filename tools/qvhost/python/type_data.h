// SPDX-License-Identifier: Apache-2.0
// What `qvhost info` and `qvhost info TYPE` print, as data: the modules with their plug types, and
// one type's references, parameters and curves read from a fresh object.
//
// The same reading of the same host calls as the program's text
// (tools/qvhost/cli/type_info.h): the parameter's name in a scene file,
// kind, initial value, range and choices; each reference with the types it
// accepts; each curve's ranges and three values.
//
// Uses: the plug-in registry, the host's object and parameter classes, the
// scene's parameter names and checks.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

class PluginRegistry;

namespace qv::qvhost {

// Every module (and the host's built-in types): file, path, version text and
// number, about text, plug types.
nlohmann::ordered_json ModulesData(const PluginRegistry& registry);

// One type. Throws std::invalid_argument with qvhost's message ("info X:
// unknown object type ...") for a type the registry does not know or whose
// factory makes no scene object.
nlohmann::ordered_json TypeData(const PluginRegistry& registry, const std::string& typeName);

}  // namespace qv::qvhost
