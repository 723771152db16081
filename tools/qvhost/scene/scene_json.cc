// Checked reading of scene-file JSON values.
#include "tools/qvhost/scene/scene_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace scene_json {

void Fail(const std::string& place, const std::string& what) { throw SceneFileFault{place, what}; }

std::string Field(const std::string& place, const std::string& key) {
  return place.empty() ? key : place + "." + key;
}

std::string NamedField(const std::string& place, const std::string& key) {
  return place + ".\"" + key + "\"";
}

std::string Element(const std::string& place, std::size_t i) {
  return place + "[" + std::to_string(i) + "]";
}

std::string Describe(const json& j) {
  switch (j.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array of " + std::to_string(j.size());
    case json::value_t::string:
      return "a string \"" + j.get<std::string>() + "\"";
    case json::value_t::boolean:
      return j.get<bool>() ? "true" : "false";
    case json::value_t::null:
      return "null";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "the number " + j.dump();
    default:
      return "a value of another kind";
  }
}

void RequireObject(const json& j, const std::string& place) {
  if (!j.is_object()) Fail(place, "expected an object, found " + Describe(j));
}

void RequireArray(const json& j, const std::string& place) {
  if (!j.is_array()) Fail(place, "expected an array, found " + Describe(j));
}

void CheckFields(const json& j, const std::string& place,
                 std::initializer_list<const char*> allowed) {
  RequireObject(j, place);
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() == "comment") {
      String(it.value(), Field(place, "comment"));
      continue;
    }
    bool known = false;
    for (const char* a : allowed) known = known || it.key() == a;
    if (known) continue;
    std::string list;
    for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + "\"" + a + "\"";
    Fail(Field(place, it.key()), "unknown field; expected " + list + " or \"comment\"");
  }
}

const json* Find(const json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

double FiniteNumber(const json& j, const std::string& place) {
  if (!j.is_number()) {
    // JSON has no NaN or infinity; text that tries to say them is named.
    Fail(place, "expected a finite number, found " + Describe(j));
  }
  const double v = j.get<double>();
  if (!std::isfinite(v)) Fail(place, "expected a finite number, found " + j.dump());
  return v;
}

double NumberAbove(const json& j, const std::string& place, double low) {
  const double v = FiniteNumber(j, place);
  if (!(v > low)) Fail(place, "expected a number above " + NumberText(low) + ", found " + j.dump());
  return v;
}

int Integer(const json& j, const std::string& place) {
  if (!j.is_number_integer()) Fail(place, "expected an integer, found " + Describe(j));
  if (j.is_number_unsigned() &&
      j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    Fail(place, "expected an integer within the range of int, found " + j.dump());
  }
  const auto wide = j.get<std::int64_t>();
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    Fail(place, "expected an integer within the range of int, found " + j.dump());
  }
  return static_cast<int>(wide);
}

std::string String(const json& j, const std::string& place) {
  if (!j.is_string()) Fail(place, "expected a string, found " + Describe(j));
  return j.get<std::string>();
}

Vec3d Vector3(const json& j, const std::string& place) {
  if (!j.is_array() || j.size() != 3) {
    Fail(place, "expected 3 finite numbers, found " + Describe(j));
  }
  return {FiniteNumber(j[0], Element(place, 0)), FiniteNumber(j[1], Element(place, 1)),
          FiniteNumber(j[2], Element(place, 2))};
}

namespace {

// Finds the first key an object of the document repeats, with its place,
// reading the text as events (nlohmann's SAX): no document is built, and
// each value costs the same however many siblings it has. (nlohmann's
// callback parser, used before, scans a container's elements again at the
// end of each object in it: quadratic in the number of objects.)
class RepeatedKeyFinder : public nlohmann::json_sax<json> {
 public:
  std::string repeated;
  std::string repeatedKey;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Start(true); }
  bool start_array(std::size_t) override { return Start(false); }
  bool end_object() override { return End(); }
  bool end_array() override { return End(); }
  bool key(string_t& key) override {
    Frame& top = frames_.back();
    top.key = key;
    if (!top.keys.insert(key).second) {
      repeated = PlaceOfKey(top.place, key);
      repeatedKey = key;
      return false;  // the first one found is the one reported
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The container being read, with the place of the element it reads next.
  struct Frame {
    bool object = false;
    std::string place;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
  };

  // Names the file chooses (parameters, references, curves) are quoted, as
  // everywhere else in the messages; so is any key that is not a word.
  static std::string PlaceOfKey(const std::string& place, const std::string& key) {
    auto endsWith = [&](const char* suffix) {
      const std::string s = suffix;
      return place.size() >= s.size() && place.compare(place.size() - s.size(), s.size(), s) == 0;
    };
    const bool word = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    const bool named = endsWith(".params") || endsWith(".refs") || endsWith(".curves");
    return word && !named ? Field(place, key) : NamedField(place, key);
  }
  std::string ElementPlace() const {
    if (frames_.empty()) return "";
    const Frame& top = frames_.back();
    return top.object ? PlaceOfKey(top.place, top.key) : Element(top.place, top.index);
  }
  bool Value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }
  bool Start(bool object) {
    Frame frame;
    frame.object = object;
    frame.place = ElementPlace();
    frames_.push_back(std::move(frame));
    return true;
  }
  bool End() {
    frames_.pop_back();
    return Value();
  }

  std::vector<Frame> frames_;
};

}  // namespace

json ParseWithoutRepeatedKeys(const std::string& text) {
  // Read first as before: text that is not JSON throws nlohmann's
  // exceptions, which the loader turns into its messages.
  json doc = json::parse(text);
  RepeatedKeyFinder finder;
  json::sax_parse(text, &finder);
  if (!finder.repeated.empty()) {
    Fail(finder.repeated, "the key \"" + finder.repeatedKey +
                              "\" is given twice in the same object; give each key once");
  }
  return doc;
}

std::string NumberText(double v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

}  // namespace scene_json
