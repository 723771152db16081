// SPDX-License-Identifier: Apache-2.0
// PluginRegistry: loads modules through their entry points and keeps their factories.
//
// A module is a shared library exporting the five C entry points of
// host/mojo/plugin.h. The registry opens it, asks for its plugs, keeps every
// factory by the type name it reports and records what the module says about
// itself for an information printout. Factories live for the rest of the
// process: a module that handed out a kept factory is never unloaded, and
// what the registry keeps stays reachable from a process-wide table even
// after the registry itself is gone. The host's own types ("Camera",
// "Object") are built in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/mojo/mojo_api.h"

class Plugin;
class Plugged;

// One plug type as its factory reports it.
struct PlugInfo {
  uint32_t PlugId = 0;
  int PlugClass = 0;
  int PlugType = 0;
  std::string TypeName;
};

// What a module (or the host itself, for the built-ins) reported.
struct ModuleInfo {
  // File name without directory; "(built-in)" for the host's own types.
  std::string FileName;
  std::string Path;
  std::string About;
  std::string VersionText;
  float Version = 0.0f;
  std::vector<PlugInfo> Plugs;
};

class MOJO_API PluginRegistry {
 public:
  // Starts with the host's built-in types registered.
  PluginRegistry();
  ~PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // Loads every "*.so" ("*.dll" on Windows) in `directory`, in order of
  // file name, or `path` itself when it names a file. Returns how many
  // modules were taken; each one that was not is described in Warnings().
  int Load(const std::string& path);
  // Loads one module file. A file that does not open, lacks an entry point,
  // reports a negative plug count or answers null from Plugin(i) is skipped
  // and unloaded, with a warning naming the file; so is a module that offers
  // only type names already registered. Returns true when it was taken.
  bool LoadModule(const std::string& path);

  // The factory of `typeName`, or null. Never freed.
  Plugin* FindFactory(const std::string& typeName) const;
  // A new object of `typeName` (owned by the caller), or null when the type
  // is unknown or its factory answered null.
  Plugged* Create(const std::string& typeName) const;
  // Every type name with a factory, sorted.
  std::vector<std::string> TypeNames() const;

  const std::vector<ModuleInfo>& Modules() const { return modules_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // A printable account: each module with its about text, version and
  // plugs, then the warnings.
  std::string InfoText() const;

 private:
  struct Entry {
    std::string TypeName;
    Plugin* Factory;
  };
  std::vector<Entry> factories_;
  std::vector<ModuleInfo> modules_;
  std::vector<std::string> warnings_;
};

// The factory of `typeName` among every factory any registry has kept in
// this process (the most recently loaded first), or null. Plugged::Clone
// makes its copies through it.
MOJO_API Plugin* FindKeptFactory(const std::string& typeName);
