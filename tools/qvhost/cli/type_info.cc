// `qvhost info TYPE`: references, parameters and curves of a fresh object, as text.
#include "tools/qvhost/cli/type_info.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin_registry.h"
#include "tools/qvhost/scene/load_checks.h"
#include "tools/qvhost/scene/param_names.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_json.h"

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string Number(double v) {
  // Whole numbers as a person writes them.
  if (v == static_cast<double>(static_cast<long long>(v)) && v > -1e15 && v < 1e15) {
    // Gives "3" for 3.0, where std::to_string on the double itself would give "3.000000".
    return std::to_string(static_cast<long long>(v));
  }
  return scene_json::NumberText(v);
}

// "check box, initial false", "vector, initial [0, 0, 0], range -1e+50 to 1e+50", ...
std::string ParamDescription(Plugged& object, const Param& p, int index) {
  // The cases below check the JSON kind before reading it, since get throws on a mismatch. For the
  // numeric kinds a mismatch leaves value empty, which is printed as "(none)".
  const nlohmann::json initial = PlainValueOf(object, index);
  std::string kind;
  std::string value;
  switch (p.Type()) {
    case ParamType::kInt:
      // Returns at once, so a push button shows neither an initial value nor a range.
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
        // An array here must hold at least three numbers, as they are read by index.
        value = "[" + Number(initial[0].get<double>()) + ", " + Number(initial[1].get<double>()) +
                ", " + Number(initial[2].get<double>()) + "]";
      }
      break;
    case ParamType::kString: {
      const std::string text = initial.is_string() ? initial.get<std::string>() : "";
      int selected = -1;
      // One string parameter type serves both free text and choices; what ChoicesOf finds in the
      // initial text decides which. An empty list means plain text, shown whole.
      const std::vector<std::string> choices = ChoicesOf(text, &selected);
      if (choices.empty()) {
        kind = "text";
        value = Quoted(text);
      } else {
        kind = "choice of";
        for (std::size_t i = 0; i < choices.size(); ++i) {
          kind += (i == 0 ? " " : ", ") + Quoted(choices[i]);
        }
        // With selected still negative this prints an empty pair of quotes, not "(none)", because
        // the quotes make value non-empty.
        value = Quoted(selected >= 0 ? choices[static_cast<std::size_t>(selected)] : "");
      }
      break;
    }
  }
  std::string text = kind + ", initial " + (value.empty() ? "(none)" : value);
  // The range is added for whatever kind has one, after the initial value.
  if (p.HasRange) text += ", range " + Number(p.RangeLow) + " to " + Number(p.RangeHigh);
  return text;
}

// The type names reference `refIndex` of `obj` accepts, tried on a fresh
// object of every type the registry knows (as the scene checks a target).
std::string AcceptedTypes(ParamObj& obj, int refIndex, const PluginRegistry& registry) {
  std::string list;
  for (const std::string& typeName : registry.TypeNames()) {
    // Each trial object is freed at the end of its turn. This runs for every reference, so a type
    // with 3 references and a registry of 40 types means 120 creations.
    std::unique_ptr<Plugged> target(registry.Create(typeName));
    if (target != nullptr && Scene::Accepts(obj, refIndex, *target)) {
      list += (list.empty() ? "" : ", ") + typeName;
    }
  }
  return list.empty() ? "accepts none of the loaded types" : "accepts " + list;
}

// Lines "  left  right" with the left column padded to one width.
std::string Table(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  // The width must be known before the first row is written, hence two passes. As the largest left
  // size it also keeps the subtraction below from wrapping. With lefts of 2 and 4 characters the
  // padding is 4 and 2 spaces.
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string text;
  for (const auto& [left, right] : rows) {
    text += "  " + left + std::string(width - left.size() + 2, ' ') + right + "\n";
  }
  return text;
}

}  // namespace

// Creates one object of the type and reads everything from it, so the values shown are those an
// object has before a scene sets anything. On success only *text is written, on failure only
// *error. The object lives until the return, and obj and the references taken below point into it.
bool DescribeType(const PluginRegistry& registry, const std::string& typeName, std::string* text,
                  std::string* error) {
  // Checked before creating anything, so that a mistyped name is answered with the list of known
  // ones.
  if (registry.FindFactory(typeName) == nullptr) {
    std::string known;
    for (const std::string& t : registry.TypeNames()) known += (known.empty() ? "" : ", ") + t;
    *error = "unknown object type " + Quoted(typeName) + " (known: " + known + ")";
    return false;
  }
  std::unique_ptr<Plugged> object(registry.Create(typeName));
  // A dynamic_cast of null gives null, so the test below covers both a factory that returned
  // nothing and an object that is not a ParamObj. The unique_ptr remains the owner.
  auto* obj = dynamic_cast<ParamObj*>(object.get());
  if (obj == nullptr) {
    *error = "the factory of " + Quoted(typeName) + " made no scene object";
    return false;
  }
  // The identity an object of the type reports (a factory may report
  // another class code), with the module that offers it.
  std::string module;
  // There is no early exit, so if several modules list the name the last one is shown; if none
  // does, module stays empty.
  for (const ModuleInfo& m : registry.Modules()) {
    for (const PlugInfo& plug : m.Plugs) {
      if (plug.TypeName == typeName) module = m.FileName;
    }
  }
  // With 32-bit values the longest text is 52 characters, so 96 leaves room, and snprintf would
  // cut rather than overrun.
  char identity[96];
  std::snprintf(identity, sizeof identity, "plug 0x%08X, class %d, type %d", object->GetPlugId(),
                object->GetPlugClass(), object->GetPlugType());
  // The heading adds its own parentheses, so a name already in them would show them doubled.
  // "(built-in)" has 10 characters, and substr(1, 8) leaves "built-in".
  if (module.size() > 2 && module.front() == '(' && module.back() == ')') {
    module = module.substr(1, module.size() - 2);  // "(built-in)"
  }
  std::string out = typeName + " (" + module + ", " + identity + ")";
  out += "\n";

  // A section with no entries is left out, heading included.
  if (obj->ObjectRefs.Count > 0) {
    out += "references:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (int r = 0; r < obj->ObjectRefs.Count; ++r) {
      rows.emplace_back(Quoted(obj->ObjectRefs.Names[r]), AcceptedTypes(*obj, r, registry));
    }
    out += Table(rows);
  }
  if (obj->Params.Count > 0) {
    out += "parameters (#index, name in a scene file, kind, initial value):\n";
    // Indexed by parameter number below, so it must hold an entry for each parameter, with an
    // empty string for one outside any group.
    const std::vector<std::string> groups = ParamGroups(*obj);
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < obj->Params.Count; ++i) {
      const Param& p = *obj->Params.Items[i];
      const std::string& group = groups[static_cast<std::size_t>(i)];
      const std::string name = group.empty() ? p.Label : group + "/" + p.Label;
      // The extra space lines up one-digit and two-digit numbers, "#9  " with "#10 ". With 10
      // parameters or fewer the numbers stop at #9 and need none.
      rows.emplace_back(
          "#" + std::to_string(i) + (i < 10 && obj->Params.Count > 10 ? "  " : " ") + Quoted(name),
          ParamDescription(*object, p, i));
    }
    out += Table(rows);
  }
  if (obj->CurveHolders.Count > 0) {
    out += "curves (input range, output range, initial values):\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (int c = 0; c < obj->CurveHolders.Count; ++c) {
      const CurveHolder& h = *obj->CurveHolders.Items[c];
      // The curve is sampled at both ends and halfway between: an input range of 0 to 1 is read at
      // 0, 0.5 and 1.
      const double middle = (h.InputLow + h.InputHigh) / 2.0;
      rows.emplace_back(Quoted(h.Name()),
                        "x " + Number(h.InputLow) + " to " + Number(h.InputHigh) + ", y " +
                            Number(h.OutputLow) + " to " + Number(h.OutputHigh) + "; " +
                            Number(h.EvalGrey(h.InputLow)) + " at " + Number(h.InputLow) + ", " +
                            Number(h.EvalGrey(middle)) + " at " + Number(middle) + ", " +
                            Number(h.EvalGrey(h.InputHigh)) + " at " + Number(h.InputHigh));
    }
    out += Table(rows);
  }
  // True only when all three sections above were skipped, so the heading is never left standing
  // alone.
  if (obj->ObjectRefs.Count == 0 && obj->Params.Count == 0 && obj->CurveHolders.Count == 0) {
    out += "no references, parameters or curves\n";
  }
  *text = out;
  return true;
}
