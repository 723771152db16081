// Tests of the module's entry points and plug factories, through the loaded QV_Mover.so.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "host/mojo/plugged.h"
#include "host/mojo/plugin.h"
#include "tests/support/plugin_library.h"

// ---- allocation control ----------------------------------------------------
// The executable's operator new replaces the standard one for the whole
// process, the loaded module included (the executable exports it). A
// countdown makes the n-th allocation from now fail; `live` counts blocks
// not yet freed.
namespace {
long gFailCountdown = -1;  // < 0: never fail
long gLiveBlocks = 0;

void* Allocate(std::size_t size) {
  if (gFailCountdown == 0) throw std::bad_alloc();
  if (gFailCountdown > 0) --gFailCountdown;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++gLiveBlocks;
  return p;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  --gLiveBlocks;
  std::free(p);
}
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

// The dynamic symbol table holds the five entry points and nothing else.
TEST(ModuleEntry, ExportsExactlyTheFiveEntryPoints) {
  const std::string command = "nm -D --defined-only '" + MoverModule().Path() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // "address type name"
    char address[256];
    char type[16];
    char name[2048];
    if (std::sscanf(line, "%255s %15s %2047s", address, type, name) == 3) names.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0) << "nm failed on " << MoverModule().Path();
  const std::set<std::string> expected = {"AboutString", "VersionString", "Version", "NumPlugs",
                                          "Plugin"};
  EXPECT_EQ(names, expected);
}

}  // namespace
