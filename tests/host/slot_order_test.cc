// SPDX-License-Identifier: Apache-2.0
// The order of the object interface's virtual operations, slot by slot.
//
// A module is built against these headers and the host calls it by vtable
// slot, so the slots are the contract. The slots are read from pointers to
// member functions as the Itanium C++ ABI represents them (GCC and Clang on
// Linux): for a virtual function the first word is 1 + its byte offset in
// the vtable, so slot = (word - 1) / sizeof(void*). On that ABI the virtual
// destructor takes two slots (12, 13: complete and deleting), which is why
// Clone is 14.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/mojo/camera.h"
#include "host/mojo/plugin.h"
#include "host/mojo/preview_object.h"
#include "host/mojo/space_curve_object.h"

#if !defined(__GXX_ABI_VERSION)
#error "the slot table pins the Itanium C++ ABI"
#endif

namespace {

// The vtable slot of a virtual member function; -1 for a non-virtual one.
template <typename F>
std::ptrdiff_t SlotOf(F pointer) {
  struct Representation {
    std::uintptr_t word;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(F) == sizeof(Representation), "not an Itanium pointer to member");
  Representation r;
  std::memcpy(&r, &pointer, sizeof r);
  if ((r.word & 1u) == 0) return -1;
  return static_cast<std::ptrdiff_t>((r.word - 1) / sizeof(void*));
}

struct Case {
  const char* name;
  std::ptrdiff_t slot;
  std::ptrdiff_t expected;
};

TEST(SlotOrderTest, NamedObjectOperations) {
  const Case cases[] = {
      {"GetPlugId", SlotOf(&PreviewObject::GetPlugId), 0},
      {"GetPlugClass", SlotOf(&PreviewObject::GetPlugClass), 1},
      {"GetPlugType", SlotOf(&PreviewObject::GetPlugType), 2},
      {"GetTypeName", SlotOf(&PreviewObject::GetTypeName), 3},
      {"GetName", SlotOf(&PreviewObject::GetName), 4},
      {"Op05", SlotOf(&PreviewObject::Op05), 5},
      {"Load", SlotOf(&PreviewObject::Load), 6},
      {"Save", SlotOf(&PreviewObject::Save), 7},
      {"PostLoad", SlotOf(&PreviewObject::PostLoad), 8},
      {"SetTexts", SlotOf(&PreviewObject::SetTexts), 10},
      {"Op11", SlotOf(&PreviewObject::Op11), 11},
      // 12 and 13: the destructor.
      {"Clone", SlotOf(&PreviewObject::Clone), 14},
      {"Update", SlotOf(&PreviewObject::Update), 15},
      {"SetSubPlug", SlotOf(&PreviewObject::SetSubPlug), 20},
      {"ListAcceptedPlugs", SlotOf(&PreviewObject::ListAcceptedPlugs), 22},
      {"HandleDependsOnMessage", SlotOf(&PreviewObject::HandleDependsOnMessage), 28},
      {"HandleDependedOnByMessage", SlotOf(&PreviewObject::HandleDependedOnByMessage), 29},
      {"ParameterSetLoaded", SlotOf(&PreviewObject::ParameterSetLoaded), 31},
      {"ParameterSetSize", SlotOf(&PreviewObject::ParameterSetSize), 32},
      {"Op44", SlotOf(&PreviewObject::Op44), 44},
      {"Translate", SlotOf(&PreviewObject::Translate), 45},
      {"Scale", SlotOf(&PreviewObject::Scale), 46},
      {"Rotate", SlotOf(&PreviewObject::Rotate), 47},
      {"SetUnitScale", SlotOf(&PreviewObject::SetUnitScale), 48},
      {"TransformEnd", SlotOf(&PreviewObject::TransformEnd), 49},
      {"TransformStart", SlotOf(&PreviewObject::TransformStart), 50},
      {"ConformMatrices", SlotOf(&PreviewObject::ConformMatrices), 51},
      {"TranslatePivot", SlotOf(&PreviewObject::TranslatePivot), 52},
      {"RotatePivot", SlotOf(&PreviewObject::RotatePivot), 53},
      {"WireOverlay", SlotOf(&PreviewObject::WireOverlay), 56},
      {"ShadeOverlay", SlotOf(&PreviewObject::ShadeOverlay), 57},
      {"SetTransform", SlotOf(&PreviewObject::SetTransform), 61},
      {"AcknowledgeVector", SlotOf(&PreviewObject::AcknowledgeVector), 62},
      {"SetPosition", SlotOf(&PreviewObject::SetPosition), 63},
      {"UpdateAppearance", SlotOf(&PreviewObject::UpdateAppearance), 64},
      {"RefreshAppearance", SlotOf(&PreviewObject::RefreshAppearance), 65},
      {"Op66", SlotOf(&PreviewObject::Op66), 66},
      {"WireDraw", SlotOf(&PreviewObject::WireDraw), 67},
      {"ShadeDraw", SlotOf(&PreviewObject::ShadeDraw), 68},
      {"HitTest", SlotOf(&PreviewObject::HitTest), 75},
      {"Duplicate", SlotOf(&PreviewObject::Duplicate), 76},
      {"DropToGround", SlotOf(&PreviewObject::DropToGround), 79},
      {"QueryVectorPair", SlotOf(&PreviewObject::QueryVectorPair), 80},
      {"GetVectorPair", SlotOf(&PreviewObject::GetVectorPair), 81},
      {"GetCentre", SlotOf(&PreviewObject::GetCentre), 83},
      {"Op105", SlotOf(&PreviewObject::Op105), 105},
      // The camera's own operations follow the preview object's.
      {"PlaceCamera", SlotOf(&Camera::PlaceCamera), 106},
      {"AimCamera", SlotOf(&Camera::AimCamera), 107},
      // So do a space-curve object's.
      {"CurveLength", SlotOf(&SpaceCurveObject::CurveLength), 106},
      {"IsCurveValid", SlotOf(&SpaceCurveObject::IsCurveValid), 107},
      {"PointAtLength", SlotOf(&SpaceCurveObject::PointAtLength), 108},
      {"PointAtParameter", SlotOf(&SpaceCurveObject::PointAtParameter), 109},
      {"CurveProblem", SlotOf(&SpaceCurveObject::CurveProblem), 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.slot, c.expected);
  }
}

// A first operation added by a derived class lands right after its base's
// last one: this shows that the base has no slot after the ones above.
struct AfterPreviewObject : PreviewObject {
  virtual void Added() {}
};
struct AfterPlugin final : Plugin {
  uint32_t GetPlugId() override { return 0; }
  int GetPlugClass() override { return 0; }
  int GetPlugType() override { return 0; }
  Plugged* CreateObject() override { return nullptr; }
  std::string GetTypeName() override { return {}; }
  int GetPlugExtra() override { return 0; }
  virtual void Added() {}
};

TEST(SlotOrderTest, NothingFollowsTheLastSlot) {
  EXPECT_EQ(SlotOf(&AfterPreviewObject::Added), 106);
  EXPECT_EQ(SlotOf(&AfterPlugin::Added), 6);
}

TEST(SlotOrderTest, FactoryOperations) {
  const Case cases[] = {
      {"GetPlugId", SlotOf(&Plugin::GetPlugId), 0},
      {"GetPlugClass", SlotOf(&Plugin::GetPlugClass), 1},
      {"GetPlugType", SlotOf(&Plugin::GetPlugType), 2},
      {"CreateObject", SlotOf(&Plugin::CreateObject), 3},
      {"GetTypeName", SlotOf(&Plugin::GetTypeName), 4},
      {"GetPlugExtra", SlotOf(&Plugin::GetPlugExtra), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.slot, c.expected);
  }
}

}  // namespace
