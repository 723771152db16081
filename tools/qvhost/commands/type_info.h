// SPDX-License-Identifier: Apache-2.0
// `qvhost info` and `qvhost info TYPE`: the modules with their plug types, and what an object
// type offers, read from a fresh object of the loaded module; as data, and as the program's text.
//
// A type's data lists its references (with the types each accepts), its
// parameters (index, the name a scene file uses, kind, initial value, range
// or choices) and its curves (ranges and initial values). Everything comes
// from an object the type's factory makes, so the user's guide quotes the
// text and cannot drift from the module; the text is written from the data
// alone, so the Python module's data and the program's text cannot drift
// from each other either.
//
// Uses: the plug-in registry, the host's object and parameter classes, the
// scene's parameter names and checks.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

class PluginRegistry;

namespace qv::qvhost {

// Every module (and the host's built-in types): file, path, version text and
// number, about text, plug types (each type, plug_id, plug_class, plug_type).
nlohmann::ordered_json ModulesData(const PluginRegistry& registry);

// One type: type; module (the registry's file name of the module offering
// it); plug_id, plug_class, plug_type, the plug's identity as the host
// registered it from the factory (as ModulesData gives it); object_class,
// only where the objects report another class than their factory (the
// follower's factory says 2, its objects 25), the class by which references
// accept them; references (name, accepts: type names); parameters (index,
// name, kind — "check box", "integer", "push button", "number", "vector",
// "text", "choice" —, initial, range [low, high] or null, choices for a
// choice); curves (name, input and output ranges, initial: three [x, y]).
// False with a message in *error for a type the registry does not know or
// whose factory makes no object.
bool TypeData(const PluginRegistry& registry, const std::string& typeName,
              nlohmann::ordered_json* data, std::string* error);

// The text `qvhost info TYPE` prints for TypeData's `data`.
std::string TypeText(const nlohmann::ordered_json& data);

// TypeData, as TypeText.
bool DescribeType(const PluginRegistry& registry, const std::string& typeName, std::string* text,
                  std::string* error);

}  // namespace qv::qvhost
