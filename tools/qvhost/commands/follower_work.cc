// SPDX-License-Identifier: Apache-2.0
// The position-mode note: followers found by type name, their mode and offset by label.
#include "tools/qvhost/commands/follower_work.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string_view>
#include <vector>

#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost::commands {

namespace {

// The follower as a host sees it: its type name and the labels it gives the
// two parameters that decide its work (its own texts, as "qvhost info
// QV_Path" lists them).
constexpr std::string_view kFollowerType = "QV_Path";
constexpr std::string_view kTimeBasedLabel = "Profile is time based?";  // check box, 0: position
constexpr std::string_view kTimeOffsetLabel = "Time Offset";            // seconds

// From this integration time on, seconds, a frame in position mode costs up
// to a million steps.
constexpr double kCostlySeconds = 100.0;
constexpr int kNamed = 3;

}  // namespace

std::string PositionModeNote(Scene& scene, int first, int last) {
  const double lastSeconds = scene.FrameTime(last);
  std::vector<std::string> names;
  int count = 0;
  for (Plugged* object : scene.Objects()) {
    if (object->GetTypeName() != kFollowerType) continue;
    auto* follower = dynamic_cast<ParamObj*>(object);
    if (follower == nullptr) continue;
    const auto* timeBased =
        dynamic_cast<const SParam<int>*>(follower->FindParamByLabel(kTimeBasedLabel));
    const auto* offset =
        dynamic_cast<const SParam<double>*>(follower->FindParamByLabel(kTimeOffsetLabel));
    if (timeBased == nullptr || offset == nullptr) continue;
    if (timeBased->ValueAt(lastSeconds) != 0) continue;
    if (!(lastSeconds + offset->ValueAt(lastSeconds) >= kCostlySeconds)) continue;
    if (++count <= kNamed) names.push_back(follower->ObjectName);
  }
  if (count == 0) return {};
  std::string named = fmt::format("{:?}", fmt::join(names, ", "));
  if (count > kNamed) named += fmt::format(" and {} more", count - kNamed);
  return fmt::format(
      "{} {} in position mode: from 100 s of integration time on, each frame costs up to a million "
      "Euler steps per follower (frames {}-{}); time mode is far cheaper there",
      named, count == 1 ? "integrates" : "integrate", first, last);
}

}  // namespace qv::qvhost::commands
