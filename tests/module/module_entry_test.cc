// SPDX-License-Identifier: Apache-2.0
// Tests of the module's entry points and plug factories, through the loaded QV_Mover module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "host/mojo/plugged.h"
#include "host/mojo/plugin.h"
#include "tests/support/dll_heap_routes.h"
#include "tests/support/plugin_library.h"

// ---- allocation control ----------------------------------------------------
// The executable's operator new replaces the standard one for the whole
// process, the loaded module included (the executable exports it). A
// countdown makes the n-th allocation from now fail, and every one after it
// until the countdown is set again; `live` counts blocks not yet freed.
//
// On Windows every DLL keeps its own operator new, so there the DLLs' heap
// calls come here as well (dll_heap_routes.h), and a failing one makes the
// DLL's operator new throw. Those calls also serve the runtime's own
// exception handling (the thrown object; on a DLL's first exception its
// thread-local blocks and winpthreads' lazily made mutexes, kept for good),
// which on Linux takes its memory from malloc, past operator new. So there a
// DLL's failed allocation ends the countdown and DLL blocks taken after it
// are not counted, until the countdown is set again; only counted blocks
// count when freed.
namespace {
long gFailCountdown = -1;  // < 0: never fail
long gLiveBlocks = 0;

#if defined(_WIN32)
// The counted blocks: open addressing with tombstones, allocation-free.
constexpr std::size_t kBlockSlots = std::size_t{1} << 16;
void* const kFreedSlot = &gLiveBlocks;
void* gBlocks[kBlockSlots];
bool gAfterDllFailure = false;

std::size_t SlotOf(const void* p) {
  return (reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15u >> 48;
}
void Remember(void* p) {
  for (std::size_t i = SlotOf(p);; i = (i + 1) % kBlockSlots) {
    if (gBlocks[i] == nullptr || gBlocks[i] == kFreedSlot) {
      gBlocks[i] = p;
      ++gLiveBlocks;
      return;
    }
  }
}
// False when `p` was not counted.
bool Forget(void* p) {
  for (std::size_t i = SlotOf(p); gBlocks[i] != nullptr; i = (i + 1) % kBlockSlots) {
    if (gBlocks[i] == p) {
      gBlocks[i] = kFreedSlot;
      --gLiveBlocks;
      return true;
    }
  }
  return false;
}
#else
void Remember(void*) { ++gLiveBlocks; }
bool Forget(void*) {
  --gLiveBlocks;
  return true;
}
#endif

// A block, or null when the countdown says this allocation fails.
void* TakeBlock(std::size_t size) {
  if (gFailCountdown == 0) return nullptr;
  if (gFailCountdown > 0) --gFailCountdown;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) Remember(p);
  return p;
}

void* Allocate(std::size_t size) {
  void* p = TakeBlock(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  Forget(p);
  std::free(p);
}

#if defined(_WIN32)
void* DllMalloc(std::size_t size) {
  if (gFailCountdown >= 0) gAfterDllFailure = false;
  if (gAfterDllFailure) return std::malloc(size);
  void* p = TakeBlock(size);
  if (p == nullptr) {
    gFailCountdown = -1;
    gAfterDllFailure = true;
  }
  return p;
}
void* DllCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  void* p = DllMalloc(count * size);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}
// A block that moves stays counted if it was; no step of the countdown.
void* DllRealloc(void* block, std::size_t size) {
  if (block == nullptr) return DllMalloc(size);
  const bool counted = Forget(block);
  void* p = std::realloc(block, size == 0 ? 1 : size);
  if (counted) Remember(p != nullptr ? p : block);
  return p;
}
#endif
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

namespace {

PluginLibrary& Module() {
  PluginLibrary& module = MoverModule();
  EXPECT_TRUE(module.Loaded()) << module.Error();
#if defined(_WIN32)
  RouteDllHeaps({DllMalloc, DllCalloc, DllRealloc, Free});
#endif
  return module;
}

TEST(ModuleEntry, AnswersTheHostsQuestions) {
  PluginLibrary& module = Module();
  ASSERT_TRUE(module.Loaded());
  EXPECT_EQ(module.NumPlugs(), 2);
  EXPECT_EQ(module.Version(), 3.0f);
  EXPECT_STREQ(module.VersionString(), "v3.0.0");

  const std::string about = module.AboutString();
  const std::size_t newline = about.find('\n');
  ASSERT_NE(newline, std::string::npos) << "the about text has two lines";
  EXPECT_EQ(about.substr(0, newline), "Generic object position controller plugin.");
  const std::string second = about.substr(newline + 1);
  EXPECT_FALSE(second.empty());
  EXPECT_EQ(second.find('\n'), std::string::npos) << "exactly two lines, no newline at the end";
  // Static texts: the same pointer every time, never freed by the caller.
  EXPECT_EQ(module.AboutString(), module.AboutString());
}

TEST(ModuleEntry, PluginGivesANewFactoryForEachKnownIndexOnly) {
  PluginLibrary& module = Module();
  ASSERT_TRUE(module.Loaded());
  struct Case {
    const char* name;
    int index;
    bool factory;
  };
  const Case cases[] = {
      {"mover", 0, true},       {"path", 1, true},      {"two", 2, false},
      {"minus one", -1, false}, {"large", 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plugin* first = module.Factory(c.index);
    Plugin* second = module.Factory(c.index);
    EXPECT_EQ(first != nullptr, c.factory);
    if (c.factory) {
      ASSERT_NE(second, nullptr);
      EXPECT_NE(first, second) << "no shared instance";
      EXPECT_EQ(first->GetPlugId(), second->GetPlugId());
      EXPECT_EQ(first->GetTypeName(), second->GetTypeName());
    }
  }
}

TEST(ModuleEntry, FactoriesAndObjectsReportTheirIdentity) {
  PluginLibrary& module = Module();
  ASSERT_TRUE(module.Loaded());
  struct Case {
    const char* name;
    int index;
    uint32_t plugId;
    int factoryClass;
    int objectClass;
    int plugType;
    const char* typeName;
  };
  const Case cases[] = {
      {"mover", 0, 0x8000020Cu, 25, 25, 3, "QV_Mover"},
      {"path", 1, 0x80000114u, 2, 25, 5, "QV_Path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plugin* factory = module.Factory(c.index);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->GetPlugId(), c.plugId);
    EXPECT_EQ(factory->GetPlugClass(), c.factoryClass);
    EXPECT_EQ(factory->GetPlugType(), c.plugType);
    EXPECT_EQ(factory->GetTypeName(), c.typeName);
    EXPECT_EQ(factory->GetPlugExtra(), 0);

    std::unique_ptr<Plugged> object(factory->CreateObject());
    ASSERT_NE(object, nullptr);
    std::unique_ptr<Plugged> another(factory->CreateObject());
    ASSERT_NE(another, nullptr);
    EXPECT_NE(object.get(), another.get());
    EXPECT_EQ(object->GetPlugId(), c.plugId);
    EXPECT_EQ(object->GetPlugClass(), c.objectClass);
    EXPECT_EQ(object->GetPlugType(), c.plugType);
    // A separate string each call, equal to the factory's.
    std::string name = object->GetTypeName();
    name += "x";
    EXPECT_EQ(object->GetTypeName(), c.typeName);
    EXPECT_EQ(object->GetTypeName(), factory->GetTypeName());
  }
}

TEST(ModuleEntry, ExhaustedMemoryGivesNullFromPluginAndCreateObject) {
  PluginLibrary& module = Module();
  ASSERT_TRUE(module.Loaded());
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    Plugin* factory = module.Factory(index);
    ASSERT_NE(factory, nullptr);

    const long live = gLiveBlocks;
    gFailCountdown = 0;
    Plugin* failedFactory = module.Factory(index);
    gFailCountdown = 0;
    Plugged* failedObject = factory->CreateObject();
    gFailCountdown = -1;
    EXPECT_EQ(failedFactory, nullptr);
    EXPECT_EQ(failedObject, nullptr);
    EXPECT_EQ(gLiveBlocks, live);
  }
}

// Every allocation inside an object's construction failing in turn: each
// failure leaves CreateObject by bad_alloc with everything freed again (the
// object's memory and all that the constructor had built), until the
// construction needs no more allocations than allowed and succeeds.
TEST(ModuleEntry, AConstructorThatThrowsFreesEverythingAndPassesTheExceptionOn) {
  PluginLibrary& module = Module();
  ASSERT_TRUE(module.Loaded());
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    Plugin* factory = module.Factory(index);
    ASSERT_NE(factory, nullptr);
    int failures = 0;
    bool built = false;
    for (long allowed = 1; allowed < 10000 && !built; ++allowed) {
      const long live = gLiveBlocks;
      Plugged* object = nullptr;
      bool threw = false;
      gFailCountdown = allowed;  // the object's own block succeeds
      try {
        object = factory->CreateObject();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      gFailCountdown = -1;
      if (threw) {
        ++failures;
        EXPECT_EQ(gLiveBlocks, live) << "allocation " << allowed << " failing leaked";
      } else {
        ASSERT_NE(object, nullptr);
        delete object;
        EXPECT_EQ(gLiveBlocks, live);
        built = true;
      }
    }
    EXPECT_TRUE(built);
    EXPECT_GT(failures, 10) << "the constructor allocates its parameters, names and layout";
  }
}

// The dynamic symbol table (the export table of the DLL) holds the five
// entry points and nothing else.
TEST(ModuleEntry, ExportsExactlyTheFiveEntryPoints) {
  PluginLibrary& module = Module();
  ASSERT_TRUE(module.Loaded());
  std::set<std::string> names;
  std::string error;
  ASSERT_TRUE(module.ExportedNames(&names, &error)) << error;
  const std::set<std::string> expected = {"AboutString", "VersionString", "Version", "NumPlugs",
                                          "Plugin"};
  EXPECT_EQ(names, expected);
}

}  // namespace
