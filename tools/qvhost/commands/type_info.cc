// SPDX-License-Identifier: Apache-2.0
// `qvhost info`: the modules and one type read from a fresh object as data, and the text of it.
#include "tools/qvhost/commands/type_info.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <utility>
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

using Json = nlohmann::ordered_json;

// ---- the data ------------------------------------------------------------------

// Kind and initial value (null where the parameter has none to show), range,
// and a choice's choices.
void DescribeParam(Plugged& object, const Param& p, int index, Json& out) {
  // The value is read once, before the switch. Each case tests the JSON type before it converts,
  // so a value of another type leaves "initial" null instead of throwing.
  const nlohmann::json initial = PlainValueOf(object, index);
  // Both keys are set first because ParamText reads them with a const operator[], which must not
  // be given a missing key. The JSON keeps insertion order, so they also stay ahead of "choices"
  // and "range".
  out["kind"] = nullptr;
  out["initial"] = nullptr;
  switch (p.Type()) {
    case ParamType::kInt:
      if (p.WidgetKind == 12) {
        // Leaves before the value is looked at: "initial" stays null, while the range below the
        // switch is still written.
        out["kind"] = "push button";
        break;
      }
      out["kind"] = p.WidgetKind == 3 ? "check box" : "integer";
      if (initial.is_number_integer()) {
        const int v = initial.get<int>();
        if (p.WidgetKind == 3) {
          // Stored as a boolean, so that the text says true or false: a value of 1 becomes true
          // and prints as "initial true".
          out["initial"] = v != 0;
        } else {
          out["initial"] = v;
        }
      }
      break;
    case ParamType::kDouble:
      out["kind"] = "number";
      // An integer passes is_number() too and is converted to double, so ParamText takes its
      // floating-point branch for it.
      if (initial.is_number()) out["initial"] = initial.get<double>();
      break;
    case ParamType::kVec3d:
      out["kind"] = "vector";
      if (initial.is_array()) out["initial"] = initial;
      break;
    case ParamType::kString: {
      const std::string text = initial.is_string() ? initial.get<std::string>() : "";
      EnumStringParser choices;
      // A string parameter counts as a choice only when its own text parses as an enum string; the
      // parse also fills `choices`. Any other text, the empty one included, is shown as it is.
      if (!ReadEnumString(text, choices)) {
        out["kind"] = "text";
        out["initial"] = text;
      } else {
        out["kind"] = "choice";
        out["choices"] = ChoicesOf(choices);
        const int selected = choices.GetSelection();
        // A negative selection gives an empty string, not null, so the text shows "" rather than
        // "(none)".
        out["initial"] = selected >= 0 ? choices.Choice(selected) : std::string();
      }
      break;
    }
  }
  // Json() is null, by which ParamText knows that there is no range to print.
  out["range"] = p.HasRange ? Json::array({p.RangeLow, p.RangeHigh}) : Json();
}

// The type names reference `refIndex` of `obj` accepts, tried on a fresh
// object of every type the registry knows (as the scene checks a target).
Json AcceptedTypes(ParamObj& obj, int refIndex, const PluginRegistry& registry) {
  // Starts as an array, so that a reference nothing fits gives [] and not null; TypeText converts
  // it to a vector, which would throw on null.
  Json accepted = Json::array();
  for (const std::string& typeName : registry.TypeNames()) {
    // Each trial object is owned here and destroyed before the next type is tried. A type whose
    // factory gives nothing is passed over.
    std::unique_ptr<Plugged> target(registry.Create(typeName));
    if (target != nullptr && Scene::Accepts(obj, refIndex, *target)) accepted.push_back(typeName);
  }
  return accepted;
}

// ---- the text ------------------------------------------------------------------

std::string Number(double v) {
  // Whole numbers as a person writes them.
  if (v == static_cast<double>(static_cast<long long>(v)) && v > -1e15 && v < 1e15) {
    // 3.0 prints as "3" and -0.0 as "0". 2.5 differs from its truncated 2 and goes to NumberText,
    // as does 1e15, since the bounds are exclusive.
    return std::to_string(static_cast<long long>(v));
  }
  return scene_json::NumberText(v);
}

// "check box, initial false", "vector, initial [0, 0, 0], range -1e+50 to 1e+50", ...
std::string ParamText(const Json& p) {
  const std::string kind = p["kind"].get<std::string>();
  const Json& initial = p["initial"];
  // Returns before the null initial value could be shown as "(none)"; a button's range is left out
  // as well.
  if (kind == "push button") return "push button (its value is never read; setting it acts once)";
  std::string shown = kind;
  std::string value;
  if (kind == "choice") {
    // The {:?} applies to each joined element, not to the joined text: Off and On come out as
    // "Off", "On", so a comma inside a choice can be told from a separator.
    shown = fmt::format("choice of {:?}",
                        fmt::join(p["choices"].get<std::vector<std::string>>(), ", "));
  }
  if (initial.is_null()) {
    value = "(none)";
  } else if (initial.is_boolean()) {
    value = initial.get<bool>() ? "true" : "false";
  } else if (initial.is_number_integer()) {
    // Tested before is_number(), which is true for integers too; this way an integer is printed
    // without a detour through double.
    value = std::to_string(initial.get<long long>());
  } else if (initial.is_number()) {
    value = Number(initial.get<double>());
  } else if (initial.is_array()) {
    // Relies on the array holding at least three numbers: the const operator[] does not check the
    // index.
    value = fmt::format("[{}, {}, {}]", Number(initial[0].get<double>()),
                        Number(initial[1].get<double>()), Number(initial[2].get<double>()));
  } else {
    // Quoted and escaped, so an empty text stays visible as "" and a line break cannot split the
    // table row.
    value = fmt::format("{:?}", initial.get<std::string>());
  }
  std::string text = fmt::format("{}, initial {}", shown, value);
  if (!p["range"].is_null()) {
    text += fmt::format(", range {} to {}", Number(p["range"][0].get<double>()),
                        Number(p["range"][1].get<double>()));
  }
  return text;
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
    // The longest left cell gets two blanks and the others more: with a width of 5, a cell of 3
    // bytes gets 5 - 3 + 2 = 4. The width is the maximum over the same rows, so the unsigned
    // subtraction cannot wrap.
    text.append(width - left.size() + 2, ' ');
    text += right;
    text += '\n';
  }
  return text;
}

}  // namespace

Json ModulesData(const PluginRegistry& registry) {
  Json modules = Json::array();
  for (const ModuleInfo& m : registry.Modules()) {
    Json plugs = Json::array();
    for (const PlugInfo& p : m.Plugs) {
      // A braced list made up only of pairs that begin with a string becomes a JSON object, so
      // this appends one object per plug.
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

// Everything is read from one fresh object, which is destroyed on return. On false *error holds
// the message and *data is untouched, since it is assigned only once the whole description is
// built.
bool TypeData(const PluginRegistry& registry, const std::string& typeName, Json* data,
              std::string* error) {
  if (registry.FindFactory(typeName) == nullptr) {
    *error = fmt::format("unknown object type {:?} (known: {})", typeName,
                         fmt::join(registry.TypeNames(), ", "));
    return false;
  }
  std::unique_ptr<Plugged> object(registry.Create(typeName));
  // `obj` is a second view of what `object` owns and must not outlive it. The cast of a null
  // pointer is null, so a factory that made nothing ends in the same error as one that made
  // another kind of object.
  auto* obj = dynamic_cast<ParamObj*>(object.get());
  if (obj == nullptr) {
    *error = fmt::format("the factory of {:?} made no scene object", typeName);
    return false;
  }
  // The plug's identity as the host registered it from the factory (the
  // module list shows the same), with the module that offers it. An object
  // may report another class code than its factory: that one decides which
  // references accept it, and is named apart, never as the plug's class.
  std::string module;
  PlugInfo plug;
  for (const ModuleInfo& m : registry.Modules()) {
    for (const PlugInfo& p : m.Plugs) {
      if (p.TypeName == typeName) {
        // The search does not stop at a match: if several entries carry the name, the last in
        // registry order supplies both the module and the plug.
        module = m.FileName;
        plug = p;
      }
    }
  }
  Json out = {{"type", typeName},
              {"module", module},
              {"plug_id", plug.PlugId},
              {"plug_class", plug.PlugClass},
              {"plug_type", plug.PlugType}};
  // The key exists only when the two classes differ; TypeText tests for its presence.
  if (object->GetPlugClass() != plug.PlugClass) out["object_class"] = object->GetPlugClass();
  Json references = Json::array();
  for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
    // AcceptedTypes creates an object of each registered type for every reference: 2 references
    // and 30 types mean 60 objects.
    references.push_back(
        {{"name", obj->ObjectRefs.Names[r]}, {"accepts", AcceptedTypes(*obj, r, registry)}});
  }
  out["references"] = std::move(references);
  Json parameters = Json::array();
  // Indexed in step with the parameters, so it has to hold one entry for each of them.
  const std::vector<std::string> groups = ParamGroups(*obj);
  for (int i = 0; i < obj->Params.Count; ++i) {
    const Param& p = *obj->Params.Items[i];
    const std::string& group = groups[static_cast<std::size_t>(i)];
    // A parameter "Fov" in group "Lens" is named "Lens/Fov"; without a group the label stands
    // alone.
    Json entry = {{"index", i},
                  {"name", group.empty() ? p.Label : fmt::format("{}/{}", group, p.Label)}};
    DescribeParam(*object, p, i, entry);
    parameters.push_back(std::move(entry));
  }
  out["parameters"] = std::move(parameters);
  Json curves = Json::array();
  for (int c = 0; c < obj->CurveHolders.Count; ++c) {
    const CurveHolder& h = *obj->CurveHolders.Items[c];
    const double middle = (h.InputLow + h.InputHigh) / 2.0;
    Json initial = Json::array();
    // Samples both ends and the middle of the input range, at 0, 5 and 10 for a range of 0 to 10.
    // Each sample is a pair [x, y]; its first element is a number, so it stays an array.
    for (double x : {h.InputLow, middle, h.InputHigh}) initial.push_back({x, h.EvalGrey(x)});
    curves.push_back({{"name", h.Name()},
                      {"input", {h.InputLow, h.InputHigh}},
                      {"output", {h.OutputLow, h.OutputHigh}},
                      {"initial", std::move(initial)}});
  }
  out["curves"] = std::move(curves);
  *data = std::move(out);
  return true;
}

// Works from the data alone, with no registry or object, and expects the keys and value types that
// TypeData writes; a value of another type makes get() throw.
std::string TypeText(const Json& data) {
  std::string module = data["module"].get<std::string>();
  if (module.size() > 2 && module.front() == '(' && module.back() == ')') {
    // The heading puts its own parentheses around the module, so the name's outer pair is dropped
    // to avoid doubling them.
    module = module.substr(1, module.size() - 2);  // "(built-in)"
  }
  // The plug id is padded to eight hexadecimal digits: 26 prints as 0x0000001A.
  std::string out =
      fmt::format("{} ({}, plug 0x{:08X}, class {}, type {})\n", data["type"].get<std::string>(),
                  module, data["plug_id"].get<std::uint32_t>(), data["plug_class"].get<int>(),
                  data["plug_type"].get<int>());
  if (data.contains("object_class")) {
    out += fmt::format(
        "its objects report class {}, by which references accept them (the plug's class is "
        "its factory's)\n",
        data["object_class"].get<int>());
  }
  const Json& references = data["references"];
  const Json& parameters = data["parameters"];
  const Json& curves = data["curves"];
  if (!references.empty()) {
    out += "references:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Json& r : references) {
      const auto accepts = r["accepts"].get<std::vector<std::string>>();
      rows.emplace_back(fmt::format("{:?}", r["name"].get<std::string>()),
                        accepts.empty() ? "accepts none of the loaded types"
                                        : fmt::format("accepts {}", fmt::join(accepts, ", ")));
    }
    out += Table(rows);
  }
  if (!parameters.empty()) {
    out += "parameters (#index, name in a scene file, kind, initial value):\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Json& p : parameters) {
      const int i = p["index"].get<int>();
      // With more than ten parameters a one-digit index gets a second blank, so the names after #9
      // and #10 line up. With exactly ten the indices end at #9 and need none; from #100 on the
      // names shift by one.
      rows.emplace_back(fmt::format("#{}{}{:?}", i, i < 10 && parameters.size() > 10 ? "  " : " ",
                                    p["name"].get<std::string>()),
                        ParamText(p));
    }
    out += Table(rows);
  }
  if (!curves.empty()) {
    out += "curves (input range, output range, initial values):\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Json& c : curves) {
      const Json& at = c["initial"];
      // The samples are stored as [x, y] but read as "y at x", hence index 1 before index 0: [10,
      // 1] prints as "1 at 10".
      rows.emplace_back(
          fmt::format("{:?}", c["name"].get<std::string>()),
          fmt::format("x {} to {}, y {} to {}; {} at {}, {} at {}, {} at {}",
                      Number(c["input"][0].get<double>()), Number(c["input"][1].get<double>()),
                      Number(c["output"][0].get<double>()), Number(c["output"][1].get<double>()),
                      Number(at[0][1].get<double>()), Number(at[0][0].get<double>()),
                      Number(at[1][1].get<double>()), Number(at[1][0].get<double>()),
                      Number(at[2][1].get<double>()), Number(at[2][0].get<double>())));
    }
    out += Table(rows);
  }
  if (references.empty() && parameters.empty() && curves.empty()) {
    out += "no references, parameters or curves\n";
  }
  return out;
}

bool DescribeType(const PluginRegistry& registry, const std::string& typeName, std::string* text,
                  std::string* error) {
  Json data;
  // On failure the message from TypeData is passed on and *text keeps what it held.
  if (!TypeData(registry, typeName, &data, error)) return false;
  *text = TypeText(data);
  return true;
}

}  // namespace qv::qvhost
