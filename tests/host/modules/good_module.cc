// SPDX-License-Identifier: Apache-2.0
// A test module with two plug types, "TT_Widget" and "TT_Gadget".
#include "host/mojo/plugin.h"
#include "host/mojo/preview_object.h"

namespace {

// The object behind both plug types, told apart only by name. It keeps the pointer, not a copy, so
// the string must outlive it; the literals passed in Plugin do.
class Widget : public PreviewObject {
 public:
  explicit Widget(const char* typeName) : typeName_(typeName) { ObjectName = typeName; }
  std::string GetTypeName() override { return typeName_; }

 private:
  const char* typeName_;
};

class WidgetPlug final : public Plugin {
 public:
  WidgetPlug(uint32_t id, const char* typeName) : id_(id), typeName_(typeName) {}
  uint32_t GetPlugId() override { return id_; }
  int GetPlugClass() override { return 77; }
  int GetPlugType() override { return 4; }
  // Makes a new Widget on each call and keeps no pointer to it.
  Plugged* CreateObject() override { return new Widget(typeName_); }
  std::string GetTypeName() override { return typeName_; }
  int GetPlugExtra() override { return 0; }

 private:
  uint32_t id_;
  const char* typeName_;
};

}  // namespace

// The entry point Plugin shares its name with the factory class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern "C" {
const char* AboutString() { return "Test module.\nSecond line."; }
const char* VersionString() { return "v1.2.3"; }
float Version() { return 1.5f; }
// Must agree with the indices Plugin answers, here 0 and 1.
int NumPlugs() { return 2; }
// The return type needs the class keyword because the function's name hides the class. Each call
// makes a new factory; other indices, negative ones included, give null.
class Plugin* Plugin(int index) {
  if (index == 0) return new WidgetPlug(0x7001, "TT_Widget");
  if (index == 1) return new WidgetPlug(0x7002, "TT_Gadget");
  return nullptr;
}
}
#pragma GCC diagnostic pop
