// SPDX-License-Identifier: Apache-2.0
// Plugin: the factory base through which a module offers an object type.
#pragma once

#include <cstdint>
#include <string>

#include "host/mojo/mojo_api.h"

class Plugged;

// Exactly six virtual operations, in this order. The host keeps every
// factory a module hands out for the life of the process and never deletes
// one, so the destructor is neither virtual nor public.
class MOJO_API Plugin {
 public:
  virtual uint32_t GetPlugId() = 0;
  virtual int GetPlugClass() = 0;
  virtual int GetPlugType() = 0;
  // A new object, owned by the caller; null when memory ran out.
  virtual Plugged* CreateObject() = 0;
  virtual std::string GetTypeName() = 0;
  virtual int GetPlugExtra() = 0;

 protected:
  Plugin() = default;
  ~Plugin() = default;
  Plugin(const Plugin&) = default;
  Plugin& operator=(const Plugin&) = default;
};

// The five entry points every module exports with C linkage.
extern "C" {
using AboutStringFn = const char* (*)();
using VersionStringFn = const char* (*)();
using VersionFn = float (*)();
using NumPlugsFn = int (*)();
using PluginFn = Plugin* (*)(int);
}
