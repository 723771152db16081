// SPDX-License-Identifier: Apache-2.0
// `qvhost info TYPE`: references, parameters and curves of a fresh object, as text.
#include "tools/qvhost/commands/type_info.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojoutil/enum_string_parser.h"
#include "tools/qvhost/scene/load_checks.h"
#include "tools/qvhost/scene/param_names.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_json.h"

namespace qv::qvhost {

namespace {

std::string Number(double v) {
  // Whole numbers as a person writes them.
  if (v == static_cast<double>(static_cast<long long>(v)) && v > -1e15 && v < 1e15) {
    return std::to_string(static_cast<long long>(v));
  }
  return scene_json::NumberText(v);
}

// "check box, initial false", "vector, initial [0, 0, 0], range -1e+50 to 1e+50", ...
std::string ParamDescription(Plugged& object, const Param& p, int index) {
  const nlohmann::json initial = PlainValueOf(object, index);
  std::string kind;
  std::string value;
  switch (p.Type()) {
    case ParamType::kInt:
      if (p.WidgetKind == 12) return "push button (its value is never read; setting it acts once)";
      kind = p.WidgetKind == 3 ? "check box" : "integer";
      if (initial.is_number_integer()) {
        const int v = initial.get<int>();
        value = p.WidgetKind == 3 ? (v != 0 ? "true" : "false") : std::to_string(v);
      }
      break;
    case ParamType::kDouble:
      kind = "number";
      if (initial.is_number()) value = Number(initial.get<double>());
      break;
    case ParamType::kVec3d:
      kind = "vector";
      if (initial.is_array()) {
        value = fmt::format("[{}, {}, {}]", Number(initial[0].get<double>()),
                            Number(initial[1].get<double>()), Number(initial[2].get<double>()));
      }
      break;
    case ParamType::kString: {
      const std::string text = initial.is_string() ? initial.get<std::string>() : "";
      EnumStringParser choices;
      if (!ReadEnumString(text, choices)) {
        kind = "text";
        value = fmt::format("{:?}", text);
      } else {
        kind = fmt::format("choice of {:?}", fmt::join(ChoicesOf(choices), ", "));
        const int selected = choices.GetSelection();
        value = fmt::format("{:?}", selected >= 0 ? choices.Choice(selected) : std::string());
      }
      break;
    }
  }
  std::string text = fmt::format("{}, initial {}", kind, value.empty() ? "(none)" : value);
  if (p.HasRange) text += fmt::format(", range {} to {}", Number(p.RangeLow), Number(p.RangeHigh));
  return text;
}

// The type names reference `refIndex` of `obj` accepts, tried on a fresh
// object of every type the registry knows (as the scene checks a target).
std::string AcceptedTypes(ParamObj& obj, int refIndex, const PluginRegistry& registry) {
  std::vector<std::string> accepted;
  for (const std::string& typeName : registry.TypeNames()) {
    std::unique_ptr<Plugged> target(registry.Create(typeName));
    if (target != nullptr && Scene::Accepts(obj, refIndex, *target)) accepted.push_back(typeName);
  }
  return accepted.empty() ? "accepts none of the loaded types"
                          : fmt::format("accepts {}", fmt::join(accepted, ", "));
}

// Lines "  left  right" with the left column padded to one width.
std::string Table(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string text;
  for (const auto& [left, right] : rows) {
    // Padded by bytes, not by fmt's display width: the names are the module's.
    text += "  ";
    text += left;
    text.append(width - left.size() + 2, ' ');
    text += right;
    text += '\n';
  }
  return text;
}

}  // namespace

bool DescribeType(const PluginRegistry& registry, const std::string& typeName, std::string* text,
                  std::string* error) {
  if (registry.FindFactory(typeName) == nullptr) {
    *error = fmt::format("unknown object type {:?} (known: {})", typeName,
                         fmt::join(registry.TypeNames(), ", "));
    return false;
  }
  std::unique_ptr<Plugged> object(registry.Create(typeName));
  auto* obj = dynamic_cast<ParamObj*>(object.get());
  if (obj == nullptr) {
    *error = fmt::format("the factory of {:?} made no scene object", typeName);
    return false;
  }
  // The plug's identity as the host registered it from the factory (the
  // module list shows the same), with the module that offers it. An object
  // may report another class code than its factory (the follower's factory
  // says 2, its objects 25): that one decides which references accept it,
  // and is named apart, never as the plug's class.
  std::string module;
  PlugInfo plug;
  for (const ModuleInfo& m : registry.Modules()) {
    for (const PlugInfo& p : m.Plugs) {
      if (p.TypeName == typeName) {
        module = m.FileName;
        plug = p;
      }
    }
  }
  if (module.size() > 2 && module.front() == '(' && module.back() == ')') {
    module = module.substr(1, module.size() - 2);  // "(built-in)"
  }
  std::string out = fmt::format("{} ({}, plug 0x{:08X}, class {}, type {})\n", typeName, module,
                                plug.PlugId, plug.PlugClass, plug.PlugType);
  if (object->GetPlugClass() != plug.PlugClass) {
    out += fmt::format(
        "its objects report class {}, by which references accept them (the plug's class is "
        "its factory's)\n",
        object->GetPlugClass());
  }

  if (obj->ObjectRefs.Count > 0) {
    out += "references:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(static_cast<std::size_t>(obj->ObjectRefs.Count));
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      rows.emplace_back(fmt::format("{:?}", obj->ObjectRefs.Names[r]),
                        AcceptedTypes(*obj, r, registry));
    }
    out += Table(rows);
  }
  if (obj->Params.Count > 0) {
    out += "parameters (#index, name in a scene file, kind, initial value):\n";
    const std::vector<std::string> groups = ParamGroups(*obj);
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(static_cast<std::size_t>(obj->Params.Count));
    for (int i = 0; i < obj->Params.Count; ++i) {
      const Param& p = *obj->Params.Items[i];
      const std::string& group = groups[static_cast<std::size_t>(i)];
      const std::string name = group.empty() ? p.Label : fmt::format("{}/{}", group, p.Label);
      rows.emplace_back(
          fmt::format("#{}{}{:?}", i, i < 10 && obj->Params.Count > 10 ? "  " : " ", name),
          ParamDescription(*object, p, i));
    }
    out += Table(rows);
  }
  if (obj->CurveHolders.Count > 0) {
    out += "curves (input range, output range, initial values):\n";
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(static_cast<std::size_t>(obj->CurveHolders.Count));
    for (int c = 0; c < obj->CurveHolders.Count; ++c) {
      const CurveHolder& h = *obj->CurveHolders.Items[c];
      const double middle = (h.InputLow + h.InputHigh) / 2.0;
      rows.emplace_back(fmt::format("{:?}", h.Name()),
                        fmt::format("x {} to {}, y {} to {}; {} at {}, {} at {}, {} at {}",
                                    Number(h.InputLow), Number(h.InputHigh), Number(h.OutputLow),
                                    Number(h.OutputHigh), Number(h.EvalGrey(h.InputLow)),
                                    Number(h.InputLow), Number(h.EvalGrey(middle)), Number(middle),
                                    Number(h.EvalGrey(h.InputHigh)), Number(h.InputHigh)));
    }
    out += Table(rows);
  }
  if (obj->ObjectRefs.Count == 0 && obj->Params.Count == 0 && obj->CurveHolders.Count == 0) {
    out += "no references, parameters or curves\n";
  }
  *text = out;
  return true;
}

}  // namespace qv::qvhost
