// SPDX-License-Identifier: Apache-2.0
// A test module whose second plug factory is null.
#include "host/mojo/plugin.h"

namespace {

class OnlyPlug final : public Plugin {
 public:
  uint32_t GetPlugId() override { return 0x7101; }
  int GetPlugClass() override { return 1; }
  int GetPlugType() override { return 1; }
  Plugged* CreateObject() override { return nullptr; }
  std::string GetTypeName() override { return "TT_Lonely"; }
  int GetPlugExtra() override { return 0; }
};

}  // namespace

// The entry point Plugin shares its name with the factory class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern "C" {
const char* AboutString() { return "Broken test module."; }
const char* VersionString() { return "v0"; }
float Version() { return 0.0f; }
int NumPlugs() { return 2; }
class Plugin* Plugin(int index) {
  return index == 0 ? new OnlyPlug : nullptr;
}
}
#pragma GCC diagnostic pop
