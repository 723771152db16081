// SPDX-License-Identifier: Apache-2.0
// The module's C boundary: the five exported entry points and the two plug factories.
//
// The host loads the module, asks NumPlugs and Plugin(i), and keeps every
// factory it is given for the life of the process. Nothing here has state:
// no globals with constructors, the texts are constants, each factory is a
// fresh stateless object.
#include <cstdint>
#include <new>
#include <string>

#include "host/mojo/plugin.h"
#include "mover/qv_mover.h"
#include "path/qv_path.h"
#include "plug/plug_identity.h"

#if defined(_WIN32)
#define QV_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define QV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
#include <windows.h>

// Nothing to set up or tear down, whatever the reason.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

namespace {

// Two lines, no newline at the end.
constexpr char kAboutText[] =
    "Generic object position controller plugin.\n"
    "Places and aims objects and cameras from other objects, offsets and planetary coordinates.";
constexpr char kVersionText[] = "v3.0.0";
constexpr float kVersion = 3.0f;
constexpr int kPlugCount = 2;

using qv::plug::kMoverIdentity;
using qv::plug::kPathIdentity;

// A new T, or null when memory ran out. A constructor's exception (an
// allocation or a host call inside it) frees the memory and travels on.
template <typename T>
Plugged* CreateNoThrow() {
  void* memory = ::operator new(sizeof(T), std::nothrow);
  if (memory == nullptr) return nullptr;
  try {
    return new (memory) T();
  } catch (...) {
    ::operator delete(memory);
    throw;
  }
}

// The host never deletes a factory, so neither destructor is public.
class QV_MoverPlug final : public Plugin {
 public:
  uint32_t GetPlugId() override { return kMoverIdentity.plugId; }
  int GetPlugClass() override { return kMoverIdentity.factoryClass; }
  int GetPlugType() override { return kMoverIdentity.plugType; }
  Plugged* CreateObject() override { return CreateNoThrow<QV_Mover>(); }
  std::string GetTypeName() override { return kMoverIdentity.typeName; }
  int GetPlugExtra() override { return 0; }

 private:
  ~QV_MoverPlug() = default;
};

class QV_PathPlug final : public Plugin {
 public:
  uint32_t GetPlugId() override { return kPathIdentity.plugId; }
  int GetPlugClass() override { return kPathIdentity.factoryClass; }
  int GetPlugType() override { return kPathIdentity.plugType; }
  Plugged* CreateObject() override { return CreateNoThrow<QV_Path>(); }
  std::string GetTypeName() override { return kPathIdentity.typeName; }
  int GetPlugExtra() override { return 0; }

 private:
  ~QV_PathPlug() = default;
};

}  // namespace

QV_MODULE_EXPORT const char* AboutString() { return kAboutText; }

QV_MODULE_EXPORT const char* VersionString() { return kVersionText; }

QV_MODULE_EXPORT float Version() { return kVersion; }

QV_MODULE_EXPORT int NumPlugs() { return kPlugCount; }

// A new factory for index 0 (QV_Mover) or 1 (QV_Path); null for any other
// index or when memory ran out. The loader's name for this entry point is the
// factory base's class name, which the function then hides; the warning about
// that is the price of the contract.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
QV_MODULE_EXPORT class Plugin* Plugin(int index) {
  switch (index) {
    case 0:
      return new (std::nothrow) QV_MoverPlug();
    case 1:
      return new (std::nothrow) QV_PathPlug();
    default:
      return nullptr;
  }
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
