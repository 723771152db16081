// SPDX-License-Identifier: Apache-2.0
// Modules and one type's references, parameters and curves, as data.
#include "tools/qvhost/python/type_data.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojoutil/enum_string_parser.h"
#include "tools/qvhost/scene/load_checks.h"
#include "tools/qvhost/scene/param_names.h"
#include "tools/qvhost/scene/scene.h"

namespace qv::qvhost {

namespace {

using Json = nlohmann::ordered_json;

// Kind and initial value, as the program's `info TYPE` names them: "check
// box", "integer", "push button" (no value), "number", "vector", "text",
// "choice" (the selected choice's name, the choices beside it).
void DescribeParam(Plugged& object, const Param& p, int index, Json& out) {
  // The value is read once and each case below tests its JSON type before taking it, so a value of
  // an unexpected type leaves "initial" null instead of making get throw.
  const nlohmann::json initial = PlainValueOf(object, index);
  // Both keys are put in before the switch: out is an ordered_json, so they keep this place ahead
  // of "choices" and "range", and a case that sets no initial value still leaves the key there as
  // null.
  out["kind"] = nullptr;
  out["initial"] = nullptr;
  switch (p.Type()) {
    case ParamType::kInt:
      if (p.WidgetKind == 12) {
        out["kind"] = "push button";
        break;
      }
      out["kind"] = p.WidgetKind == 3 ? "check box" : "integer";
      if (initial.is_number_integer()) {
        const int v = initial.get<int>();
        // A check box becomes a JSON boolean, any nonzero integer counting as true: 0 gives false,
        // 1 and 2 give true.
        if (p.WidgetKind == 3) {
          out["initial"] = v != 0;
        } else {
          out["initial"] = v;
        }
      }
      break;
    case ParamType::kDouble:
      out["kind"] = "number";
      if (initial.is_number()) out["initial"] = initial.get<double>();
      break;
    case ParamType::kVec3d:
      out["kind"] = "vector";
      if (initial.is_array()) out["initial"] = initial;
      break;
    case ParamType::kString: {
      const std::string text = initial.is_string() ? initial.get<std::string>() : "";
      EnumStringParser choices;
      // The same string parameter is a text or a choice depending on whether its value parses as
      // an enum string; only a choice gets the "choices" key.
      if (!ReadEnumString(text, choices)) {
        out["kind"] = "text";
        out["initial"] = text;
      } else {
        out["kind"] = "choice";
        out["choices"] = ChoicesOf(choices);
        const int selected = choices.GetSelection();
        // A negative selection means no choice is selected and must not reach Choice as an index;
        // the name is then an empty string, not null.
        out["initial"] = selected >= 0 ? choices.Choice(selected) : std::string();
      }
      break;
    }
  }
  // Written for every kind, as [low, high] or null, so a reader can rely on the key.
  out["range"] = p.HasRange ? Json::array({p.RangeLow, p.RangeHigh}) : Json();
}

// The type names reference `refIndex` of `obj` accepts, tried on a fresh
// object of every type the registry knows (as the scene checks a target).
Json AcceptedTypes(ParamObj& obj, int refIndex, const PluginRegistry& registry) {
  // Starts as an array so that a reference no type fits gives [] and not null.
  Json accepted = Json::array();
  for (const std::string& typeName : registry.TypeNames()) {
    // Each candidate lives for one pass only. The cost is one object per type and reference: 3
    // references over 40 types create 120 objects.
    std::unique_ptr<Plugged> target(registry.Create(typeName));
    if (target != nullptr && Scene::Accepts(obj, refIndex, *target)) accepted.push_back(typeName);
  }
  return accepted;
}

}  // namespace

// Reads only what the registry recorded about its modules and creates no object, unlike TypeData.
Json ModulesData(const PluginRegistry& registry) {
  Json modules = Json::array();
  for (const ModuleInfo& m : registry.Modules()) {
    Json plugs = Json::array();
    for (const PlugInfo& p : m.Plugs) {
      plugs.push_back({{"type", p.TypeName},
                       {"plug_id", p.PlugId},
                       {"plug_class", p.PlugClass},
                       {"plug_type", p.PlugType}});
    }
    modules.push_back({{"file", m.FileName},
                       {"path", m.Path},
                       {"version", m.VersionText},
                       {"version_number", static_cast<double>(m.Version)},
                       {"about", m.About},
                       {"plugs", std::move(plugs)}});
  }
  return modules;
}

Json TypeData(const PluginRegistry& registry, const std::string& typeName) {
  // Checked before Create, so that a mistyped name gets the list of known types and not the
  // factory message below.
  if (registry.FindFactory(typeName) == nullptr) {
    throw std::invalid_argument(fmt::format("info {}: unknown object type {:?} (known: {})",
                                            typeName, typeName,
                                            fmt::join(registry.TypeNames(), ", ")));
  }
  std::unique_ptr<Plugged> object(registry.Create(typeName));
  // The cast of a null pointer is null too, so the test below covers both a factory that returned
  // nothing and an object that is no ParamObj.
  auto* obj = dynamic_cast<ParamObj*>(object.get());
  if (obj == nullptr) {
    throw std::invalid_argument(
        fmt::format("info {}: the factory of {:?} made no scene object", typeName, typeName));
  }
  // Stays empty when no module lists the type; the loops run on after a match, so the last module
  // listing it is the one named.
  std::string module;
  for (const ModuleInfo& m : registry.Modules()) {
    for (const PlugInfo& plug : m.Plugs) {
      if (plug.TypeName == typeName) module = m.FileName;
    }
  }
  Json out = {{"type", typeName},
              {"module", module},
              {"plug_id", object->GetPlugId()},
              {"plug_class", object->GetPlugClass()},
              {"plug_type", object->GetPlugType()}};
  Json references = Json::array();
  for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
    references.push_back(
        {{"name", obj->ObjectRefs.Names[r]}, {"accepts", AcceptedTypes(*obj, r, registry)}});
  }
  out["references"] = std::move(references);
  Json parameters = Json::array();
  // Runs parallel to Params, one group per parameter index, empty for a parameter outside any
  // group.
  const std::vector<std::string> groups = ParamGroups(*obj);
  for (int i = 0; i < obj->Params.Count; ++i) {
    const Param& p = *obj->Params.Items[i];
    const std::string& group = groups[static_cast<std::size_t>(i)];
    // A parameter labelled Offset in group "Points to" is named "Points to/Offset"; without a
    // group the label stands alone.
    Json entry = {{"index", i},
                  {"name", group.empty() ? p.Label : fmt::format("{}/{}", group, p.Label)}};
    DescribeParam(*object, p, i, entry);
    parameters.push_back(std::move(entry));
  }
  out["parameters"] = std::move(parameters);
  Json curves = Json::array();
  for (int c = 0; c < obj->CurveHolders.Count; ++c) {
    const CurveHolder& h = *obj->CurveHolders.Items[c];
    // The curve is sampled at both ends and the middle of its input range: a range of 0 to 10
    // gives x = 0, 5 and 10.
    const double middle = (h.InputLow + h.InputHigh) / 2.0;
    Json initial = Json::array();
    // Each sample becomes a two-element array [x, y], since a braced pair turns into an object
    // member only when its first element is a string.
    for (double x : {h.InputLow, middle, h.InputHigh}) initial.push_back({x, h.EvalGrey(x)});
    curves.push_back({{"name", h.Name()},
                      {"input", {h.InputLow, h.InputHigh}},
                      {"output", {h.OutputLow, h.OutputHigh}},
                      {"initial", std::move(initial)}});
  }
  out["curves"] = std::move(curves);
  return out;
}

}  // namespace qv::qvhost
