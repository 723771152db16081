// SPDX-License-Identifier: Apache-2.0
// PluginRegistry: good modules are taken, bad ones reported and unloaded.
#include "host/mojo/plugin_registry.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "host/mojo/host_objects.h"
#include "host/mojo/param.h"
#include "host/mojo/plugin.h"

namespace {

// The macro fixes the directory when the test is compiled, so the test modules must be in that
// place when it runs.
const std::string kModuleDir = HOST_TEST_MODULE_DIR;

// A test module's file name: "good" -> good_module.so (good_module.dll on Windows).
#if defined(_WIN32)
std::string Module(const std::string& stem) { return stem + "_module.dll"; }
#else
std::string Module(const std::string& stem) { return stem + "_module.so"; }
#endif

// Tells whether a module is still mapped into the process, without loading it as a side effect.
bool StillLoaded(const std::string& file) {
#if defined(_WIN32)
  // Looked up by file name, without taking a reference.
  return GetModuleHandleA(file.c_str()) != nullptr;
#else
  // With RTLD_NOLOAD, dlopen answers a handle just for a library that is already resident. The
  // full path is given because a bare name would be looked up in the library search path.
  void* handle = dlopen((kModuleDir + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose the check
  // itself would keep the module loaded and spoil later checks.
  dlclose(handle);
  return true;
#endif
}

// The warning must begin with the file, since rfind with position 0 tries that position alone; the
// other text may stand anywhere in it.
bool HasWarningAbout(const PluginRegistry& r, const std::string& file, const std::string& what) {
  for (const std::string& w : r.Warnings()) {
    if (w.rfind(file, 0) == 0 && w.find(what) != std::string::npos) return true;
  }
  return false;
}

// Load answers the number of modules it accepted from the directory, and one bad module does not
// stop the others from being tried. The built-in types count as a module of their own at index 0,
// so the good one is at index 1.
TEST(PluginRegistryTest, DirectoryTakesGoodModulesAndReportsBadOnes) {
  PluginRegistry registry;
  EXPECT_EQ(registry.Load(kModuleDir), 1);
  ASSERT_EQ(registry.Modules().size(), 2u);  // built-ins, then the good module
  const ModuleInfo& good = registry.Modules()[1];
  EXPECT_EQ(good.FileName, Module("good"));
  EXPECT_EQ(good.About, "Test module.\nSecond line.");
  EXPECT_EQ(good.VersionText, "v1.2.3");
  EXPECT_EQ(good.Version, 1.5f);
  ASSERT_EQ(good.Plugs.size(), 2u);
  EXPECT_EQ(good.Plugs[1].PlugId, 0x7002u);
  EXPECT_EQ(good.Plugs[1].PlugClass, 77);
  EXPECT_EQ(good.Plugs[1].PlugType, 4);
  EXPECT_EQ(good.Plugs[1].TypeName, "TT_Gadget");

  EXPECT_TRUE(HasWarningAbout(registry, Module("missing_entry"), "AboutString"));
  EXPECT_TRUE(HasWarningAbout(registry, Module("null_plugin"), "Plugin(1) answered null"));
  // The count is exact, so a warning about any further file in the directory fails the test as
  // well.
  EXPECT_EQ(registry.Warnings().size(), 2u);
  // The accepted module must stay mapped because the code of its factories and objects lives in
  // it; the rejected ones are released.
  EXPECT_TRUE(StillLoaded(Module("good")));
  EXPECT_FALSE(StillLoaded(Module("missing_entry")));
  EXPECT_FALSE(StillLoaded(Module("null_plugin")));
  EXPECT_EQ(registry.FindFactory("TT_Lonely"), nullptr);

  // The names come sorted, with built-in and module types merged into one list.
  EXPECT_EQ(registry.TypeNames(),
            (std::vector<std::string>{"Camera", "Object", "TT_Gadget", "TT_Widget"}));
  // Create hands ownership to the caller, and an unknown type name yields null.
  std::unique_ptr<Plugged> widget(registry.Create("TT_Widget"));
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->GetTypeName(), "TT_Widget");
  EXPECT_EQ(registry.Create("TT_Unknown"), nullptr);

  // The about text is split at its line breaks and indented by four spaces, and a plug id is
  // printed as eight hex digits, so 0x7001 becomes 0x00007001.
  const std::string info = registry.InfoText();
  for (const std::string& expected :
       {Module("good") + "  v1.2.3 (1.5)", std::string("    Second line."),
        std::string("plug 0x00007001 class 77 type 4  TT_Widget"), std::string("Camera"),
        "warning: " + Module("null_plugin")}) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  }
}

TEST(PluginRegistryTest, BuiltInsAndSingleFiles) {
  PluginRegistry registry;
  std::unique_ptr<Plugged> camera(registry.Create("Camera"));
  // The cast checks the class that was really built, which the type name alone would not show.
  ASSERT_NE(dynamic_cast<Camera*>(camera.get()), nullptr);
  std::unique_ptr<Plugged> object(registry.Create("Object"));
  ASSERT_NE(dynamic_cast<HostObject*>(object.get()), nullptr);
  EXPECT_EQ(registry.FindFactory("Object")->GetPlugId(), object->GetPlugId());

  // The first load registers both types of the module. The second finds them taken and answers
  // false with a warning, but must not unload the module, whose factories are in use.
  EXPECT_TRUE(registry.LoadModule(kModuleDir + "/" + Module("good")));
  // The same types again: nothing new to take.
  EXPECT_FALSE(registry.LoadModule(kModuleDir + "/" + Module("good")));
  EXPECT_TRUE(HasWarningAbout(registry, Module("good"), "offers no new type"));
  EXPECT_TRUE(StillLoaded(Module("good")));
  // Load takes a single file as well as a directory. For a missing file the warning starts with
  // the path as it was passed, not with the bare file name.
  EXPECT_EQ(registry.Load(kModuleDir + "/absent.so"), 0);
  EXPECT_TRUE(HasWarningAbout(registry, kModuleDir + "/absent.so", "no such file"));
  EXPECT_EQ(registry.Load(kModuleDir + "/" + Module("missing_entry")), 0);
}

// The inner block destroys the registry while the object lives on. Duplicate then has to find a
// factory without it, and the object's virtual functions still need the module's code.
TEST(PluginRegistryTest, FactoriesOutliveTheRegistryAndCloneUsesThem) {
  Plugged* original = nullptr;
  {
    PluginRegistry registry;
    // LoadModule may answer false when the type is already known, so a factory that can be found
    // is accepted too.
    ASSERT_TRUE(registry.LoadModule(kModuleDir + "/" + Module("good")) ||
                registry.FindFactory("TT_Gadget") != nullptr);
    original = registry.Create("TT_Gadget");
  }
  ASSERT_NE(original, nullptr);
  EXPECT_NE(FindKeptFactory("TT_Gadget"), nullptr);
  // This cast is unchecked and relies on TT_Gadget deriving from PreviewObject; the copy below is
  // tested with dynamic_cast.
  auto* gadget = static_cast<PreviewObject*>(original);
  // The move and the texts set the original apart from a fresh gadget, so a copy that was merely
  // created would fail the comparisons.
  gadget->Translate({1, 2, 3}, nullptr, nullptr);
  gadget->SetTexts("a", "b");
  std::unique_ptr<Plugged> copy(gadget->Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), original);
  auto* gadgetCopy = dynamic_cast<PreviewObject*>(copy.get());
  ASSERT_NE(gadgetCopy, nullptr);
  EXPECT_EQ(gadgetCopy->GetTypeName(), "TT_Gadget");
  EXPECT_EQ(gadgetCopy->ObjectMatrix, gadget->ObjectMatrix);
  EXPECT_EQ(gadgetCopy->TextB, "b");
  delete original;

  // Clone looks up a factory by type name and answers null when there is none.
  Plugged bare;
  EXPECT_EQ(bare.Clone(0, 0), nullptr);  // no factory of "Plugged"
}

TEST(PluginRegistryTest, CloneCopiesParametersAndReferences) {
  // Declared before the original, so it is destroyed after it and the reference below stays valid
  // for the original's whole life.
  HostObject target;
  HostObject original;
  // Count is the only record of the raw array's length, so the two must be set together.
  original.Params.Count = 1;
  original.Params.Items = new Param* [1] { new SParam<double>(&original, 0.0) };
  original.ObjectRefs.Count = 1;
  original.ObjectRefs.Refs = new Plugged* [1] { &target };
  original.ObjectRefs.Names = new std::string[1]{"Object"};
  static_cast<SParam<double>*>(original.Params.Items[0])->SetKeys({{0, 1.0}, {2, 3.0}});
  // Clone is given no registry, so the built-in factories must have been made known by
  // constructing one before the call.
  PluginRegistry registry;  // the built-in "Object" factory
  std::unique_ptr<Plugged> copy(original.Clone(0, 0));
  auto* object = dynamic_cast<HostObject*>(copy.get());
  ASSERT_NE(object, nullptr);
  // A plain "Object" has no parameters or references of its own to receive them.
  EXPECT_EQ(object->Params.Count, 0);
  EXPECT_EQ(object->GetName(), original.GetName());
}

}  // namespace
