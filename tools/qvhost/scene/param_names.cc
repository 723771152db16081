// SPDX-License-Identifier: Apache-2.0
// Parameter names of scene files: groups from the control layout, resolution and canonical names.
#include "tools/qvhost/scene/param_names.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>

#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojoutil/enum_string_parser.h"
#include "tools/qvhost/suggest/suggest.h"

namespace qv::qvhost {

namespace {

std::string Qualified(const std::string& group, const std::string& label) {
  return group.empty() ? label : group + "/" + label;
}

// The index of the curve holder named `name`, or -1.
int CurveIndex(ParamObj& object, const std::string& name) {
  for (int c = 0; c < object.CurveHolders.Count; ++c) {
    if (object.CurveHolders.Items[c]->Name() == name) return c;
  }
  return -1;
}

constexpr int kNone = -1;
// Both codes are negative, so an index of 0 or more means success; keeping them apart lets
// ResolveParamName list the candidates when a label repeats.
constexpr int kAmbiguous = -2;

// The index `name` stands for among the first `count` parameters, kNone or
// kAmbiguous; builds no messages.
int FindParam(ParamObj& object, const std::vector<std::string>& groups, const std::string& name,
              int count) {
  // A leading '#' decides the outcome here: such a name is never compared with labels, so a label
  // that itself starts with '#' cannot be reached by its own text.
  if (!name.empty() && name[0] == '#') {
    const std::string digits = name.substr(1);
    // At most nine digits, so std::stoi cannot overflow a 32-bit int; "#" alone, "#-1" and "#2x"
    // all end as kNone.
    const bool numeric = !digits.empty() && digits.size() < 10 &&
                         std::all_of(digits.begin(), digits.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; });
    const int index = numeric ? std::stoi(digits) : kNone;
    return index >= 0 && index < count ? index : kNone;
  }
  // A qualified name first: a label may itself contain '/' ("Long / Lat / Height").
  for (int i = 0; i < count; ++i) {
    // `groups` is indexed without a check, so `count` must not exceed its size; both callers clamp
    // it to Params.Count first.
    const std::string& group = groups[static_cast<std::size_t>(i)];
    // The first match wins, so a second parameter with the same group and label is not reachable
    // this way and gets its "#" form from CanonicalParamName.
    if (!group.empty() && Qualified(group, object.Params.Items[i]->Label) == name) return i;
  }
  int found = kNone;
  for (int i = 0; i < count; ++i) {
    if (object.Params.Items[i]->Label != name) continue;
    if (found != kNone) return kAmbiguous;
    found = i;
  }
  return found;
}

}  // namespace

// Walks the layout in order, carrying the current group name along. Kind 5 clears it, kind 4 takes
// the name of an object reference, kind 1 gives it to a parameter. The entries 5, 4 (a reference
// named "Object"), 1 (index 3) yield groups[3] = "Object"; a further 5 ends that group. Parameters
// the layout does not mention keep an empty group.
std::vector<std::string> ParamGroups(ParamObj& object) {
  std::vector<std::string> groups(static_cast<std::size_t>(std::max(object.Params.Count, 0)));
  bool afterBreak = false;
  std::string current;
  for (const LayoutEntry& entry : object.ControlLayout) {
    switch (entry.Kind) {
      case 5:
        afterBreak = true;
        current.clear();
        break;
      case 4:
        // Before the first kind 5 entry a reference names no group, so parameters listed there
        // stay ungrouped.
        if (afterBreak && entry.Index >= 0 && entry.Index < object.ObjectRefs.Count &&
            object.ObjectRefs.Names != nullptr) {
          current = object.ObjectRefs.Names[entry.Index];
        }
        break;
      case 1:
        if (entry.Index >= 0 && entry.Index < object.Params.Count) {
          groups[static_cast<std::size_t>(entry.Index)] = current;
        }
        break;
      default:
        break;
    }
  }
  return groups;
}

int ResolveParamName(ParamObj& object, const std::string& name, int count, std::string* error) {
  count = std::clamp(count, 0, object.Params.Count);
  const std::vector<std::string> groups = ParamGroups(object);
  const int index = FindParam(object, groups, name, count);
  if (index >= 0) return index;
  std::string why;
  if (index == kAmbiguous) {
    std::vector<std::string> matches;
    for (int i = 0; i < count; ++i) {
      if (object.Params.Items[i]->Label == name) {
        matches.push_back(CanonicalParamName(object, i, count));
      }
    }
    // "a", "b" or "c": the last two joined by "or".
    const std::string last = fmt::format("{:?}", matches.back());
    matches.pop_back();
    why = fmt::format("{:?} names {} parameters; name one of them: {:?} or {}", name,
                      matches.size() + 1, fmt::join(matches, ", "), last);
  } else if (const int curve = CurveIndex(object, name); curve >= 0) {
    why = fmt::format("{:?} is a curve of {:?}, not a parameter: give its points under \"curves\"",
                      name, object.GetTypeName());
  } else if (!name.empty() && name[0] == '#') {
    why = count > 0 ? fmt::format("no parameter {:?}; expected #0 to #{}", name, count - 1)
                    : fmt::format("no parameter {:?}; the object has none", name);
  } else {
    std::vector<std::string> known;
    known.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) known.push_back(CanonicalParamName(object, i, count));
    // A mistyped name is measured against every name that reaches a
    // parameter (its label, its group and label) and offered as the name
    // the parameter goes by; a mistyped label shared by several parameters
    // offers each of them.
    std::vector<std::string> spellings;
    std::vector<int> spelled;
    for (int i = 0; i < count; ++i) {
      const std::string& label = object.Params.Items[i]->Label;
      spellings.push_back(label);
      spelled.push_back(i);
      const std::string& group = groups[static_cast<std::size_t>(i)];
      if (!group.empty()) {
        spellings.push_back(Qualified(group, label));
        spelled.push_back(i);
      }
    }
    std::vector<std::string> offered;
    for (const std::string& nearest : suggest::Nearest(name, spellings)) {
      for (std::size_t k = 0; k < spellings.size(); ++k) {
        if (spellings[k] != nearest) continue;
        const std::string& canonical = known[static_cast<std::size_t>(spelled[k])];
        if (std::find(offered.begin(), offered.end(), canonical) == offered.end()) {
          offered.push_back(canonical);
        }
      }
    }
    std::string hint = suggest::DidYouMean(std::move(offered));
    if (!hint.empty()) hint += " ";
    why = fmt::format("no parameter {:?}; {}{:?} {}", name, hint, object.GetTypeName(),
                      count == 0 ? "has none" : fmt::format("has {:?}", fmt::join(known, ", ")));
  }
  if (error != nullptr) *error = why;
  return -1;
}

// Tries the shortest form first. If two parameters are labelled "Radius", one in group "A" and one
// ungrouped at index 7, they become "A/Radius" and "#7". `index` must be a valid parameter index,
// as it is used unchecked.
std::string CanonicalParamName(ParamObj& object, int index, int count) {
  count = std::clamp(count, 0, object.Params.Count);
  const std::vector<std::string> groups = ParamGroups(object);
  const std::string& label = object.Params.Items[index]->Label;
  // Each candidate only if it resolves back to this parameter (a label that
  // starts with '#' or repeats another's qualified name would not).
  if (FindParam(object, groups, label, count) == index) return label;
  const std::string& group = groups[static_cast<std::size_t>(index)];
  if (!group.empty() && FindParam(object, groups, Qualified(group, label), count) == index) {
    return Qualified(group, label);
  }
  return "#" + std::to_string(index);
}

std::vector<std::string> ChoicesOf(const EnumStringParser& list) {
  std::vector<std::string> choices;
  choices.reserve(static_cast<std::size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) choices.push_back(list.Choice(i));
  return choices;
}

}  // namespace qv::qvhost
