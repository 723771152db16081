// SPDX-License-Identifier: Apache-2.0
// Checked reading of scene-file JSON values.
#include "tools/qvhost/scene/scene_json.h"

#include <fmt/compile.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "tools/qvhost/scene/scene_fields.h"
#include "tools/qvhost/suggest/suggest.h"

namespace qv::qvhost {

SceneFileError::SceneFileError(std::string place, std::string what)
    : std::runtime_error(place.empty() ? what : fmt::format("{}: {}", place, what)),
      place_(std::move(place)),
      what_(std::move(what)) {}

namespace scene_json {

void Fail(const std::string& place, const std::string& what) { throw SceneFileError(place, what); }

// Places are made for every value read, not only for messages: appended
// into one buffer, fmt formatting only the escaped name and the index.
// (FMT_COMPILE is not used for "{:?}": fmt 9.1's compiled escaping cuts
// the text short.)
std::string Field(const std::string& place, const std::string& key) {
  if (place.empty()) return key;
  std::string out;
  out.reserve(place.size() + 1 + key.size());
  out += place;
  out += '.';
  out += key;
  return out;
}

std::string NamedField(const std::string& place, const std::string& key) {
  std::string out;
  out.reserve(place.size() + 3 + key.size());
  out += place;
  out += '.';
  fmt::format_to(std::back_inserter(out), "{:?}", key);
  return out;
}

std::string Element(const std::string& place, std::size_t i) {
  std::string out;
  out.reserve(place.size() + 8);
  out += place;
  out += '[';
  fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), i);
  out += ']';
  return out;
}

std::string Describe(const json& j) {
  switch (j.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return fmt::format("an array of {}", j.size());
    case json::value_t::string:
      return fmt::format("a string {:?}", j.get<std::string>());
    case json::value_t::boolean:
      return j.get<bool>() ? "true" : "false";
    case json::value_t::null:
      return "null";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return fmt::format("the number {}", j.dump());
    default:
      return "a value of another kind";
  }
}

void RequireObject(const json& j, const std::string& place) {
  if (!j.is_object()) Fail(place, fmt::format("expected an object, found {}", Describe(j)));
}

void RequireArray(const json& j, const std::string& place) {
  if (!j.is_array()) Fail(place, fmt::format("expected an array, found {}", Describe(j)));
}

void CheckFields(const json& j, const std::string& place, std::span<const char* const> allowed) {
  RequireObject(j, place);
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() == "comment") {
      String(it.value(), Field(place, "comment"));
      continue;
    }
    bool known = false;
    for (const char* a : allowed) known = known || it.key() == a;
    if (known) continue;
    std::vector<std::string> names(allowed.begin(), allowed.end());
    names.emplace_back("comment");
    std::string hint = suggest::DidYouMean(it.key(), names);
    if (!hint.empty()) hint += " ";
    Fail(Field(place, it.key()), fmt::format("unknown field; {}expected {:?} or \"comment\"", hint,
                                             fmt::join(allowed, ", ")));
  }
}

const json* Find(const json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

double FiniteNumber(const json& j, const std::string& place) {
  if (!j.is_number()) {
    // JSON has no NaN or infinity; text that tries to say them is named.
    Fail(place, fmt::format("expected a finite number, found {}", Describe(j)));
  }
  const double v = j.get<double>();
  if (!std::isfinite(v)) Fail(place, fmt::format("expected a finite number, found {}", j.dump()));
  return v;
}

double NumberAbove(const json& j, const std::string& place, double low) {
  const double v = FiniteNumber(j, place);
  if (!(v > low)) {
    Fail(place, fmt::format("expected a number above {}, found {}", NumberText(low), j.dump()));
  }
  return v;
}

int Integer(const json& j, const std::string& place) {
  if (!j.is_number_integer())
    Fail(place, fmt::format("expected an integer, found {}", Describe(j)));
  auto beyondInt = [&] {
    Fail(place, fmt::format("expected an integer within the range of int, found {}", j.dump()));
  };
  if (j.is_number_unsigned() &&
      j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    beyondInt();
  }
  const auto wide = j.get<std::int64_t>();
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    beyondInt();
  }
  return static_cast<int>(wide);
}

std::string String(const json& j, const std::string& place) {
  if (!j.is_string()) Fail(place, fmt::format("expected a string, found {}", Describe(j)));
  return j.get<std::string>();
}

Vec3d Vector3(const json& j, const std::string& place) {
  if (!j.is_array() || j.size() != 3) {
    Fail(place, fmt::format("expected 3 finite numbers, found {}", Describe(j)));
  }
  return {FiniteNumber(j[0], Element(place, 0)), FiniteNumber(j[1], Element(place, 1)),
          FiniteNumber(j[2], Element(place, 2))};
}

namespace {

// Finds the first key an object of the document repeats, with its place,
// reading the text as events (nlohmann's SAX): no document is built, and
// each value costs the same however many siblings it has. (nlohmann's
// callback parser, used before, scans a container's elements again at the
// end of each object in it: quadratic in the number of objects.) Each open
// container keeps its own keys and where it is in its parent, not its
// place: the place is spelt out only for the message, so memory grows with
// the keys and the depth, never with depth times the length of a place.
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
  bool start_object(std::size_t) override { return Start(Container::kObject); }
  bool start_array(std::size_t) override { return Start(Container::kArray); }
  bool end_object() override { return End(); }
  bool end_array() override { return End(); }
  bool key(string_t& key) override {
    Frame& top = frames_.back();
    top.key = key;
    if (!top.keys.insert(key).second) {
      repeated = PlaceOfKey(PlaceOf(frames_.size() - 1), key);
      repeatedKey = key;
      return false;  // the first one found is the one reported
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Container { kObject, kArray };
  // An open container: its keys so far (objects), the key or index of the
  // element it reads now.
  struct Frame {
    Container kind = Container::kArray;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
  };

  // Names the file chooses (parameters, references, curves) are quoted, as
  // everywhere else in the messages; so is any key that is not a word.
  static std::string PlaceOfKey(const std::string& place, const std::string& key) {
    const bool word = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    return word && !IsPlaceOfNamedMembers(place) ? Field(place, key) : NamedField(place, key);
  }
  // The place of the container frames_[depth], from the elements its
  // parents were reading when it opened.
  std::string PlaceOf(std::size_t depth) const {
    std::string place;
    for (std::size_t i = 0; i < depth; ++i) {
      const Frame& parent = frames_[i];
      place = parent.kind == Container::kObject ? PlaceOfKey(place, parent.key)
                                                : Element(place, parent.index);
    }
    return place;
  }
  bool Value() {
    if (!frames_.empty() && frames_.back().kind == Container::kArray) ++frames_.back().index;
    return true;
  }
  bool Start(Container kind) {
    Frame& frame = frames_.emplace_back();
    frame.kind = kind;
    return true;
  }
  bool End() {
    frames_.pop_back();
    return Value();
  }

  std::vector<Frame> frames_;
};

}  // namespace

namespace {

// "line L, column C" of the character before byte offset `end` of `text`
// (the library's count: `end` characters read, the last one the fault;
// columns from 1, a line break itself in column 0 of the next line).
std::string TextPosition(const std::string& text, std::size_t end) {
  const std::size_t read = std::min(end, text.size());
  const auto lineBreaks =
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(read), '\n');
  const std::size_t lineStart = read == 0 ? std::string::npos : text.rfind('\n', read - 1);
  const std::size_t column = lineStart == std::string::npos ? end : end - lineStart - 1;
  return fmt::format("line {}, column {}", lineBreaks + 1, column);
}

// Finds the first number that does not fit in a double ("1e999"): JSON has
// no infinity. The document reader refuses it without saying where; read as
// events, the reader reports it as a parse error at the byte after it.
class OverflowFinder : public nlohmann::json_sax<json> {
 public:
  std::string literal;
  // Offset of the number's first character, or npos while none was found.
  std::size_t offset = std::string::npos;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_object() override { return true; }
  bool end_array() override { return true; }
  bool key(string_t&) override { return true; }
  bool parse_error(std::size_t end, const std::string& token,
                   const nlohmann::detail::exception& e) override {
    // 406: "number overflow"; `end` counts the characters read up to the
    // number's last.
    if (e.id == 406 && end >= token.size()) {
      literal = token;
      offset = end - token.size();
    }
    return false;
  }
};

// The offset of the first bracket that opens a container kMaxNesting deep,
// or npos. Strings are skipped (with their escapes), so brackets inside
// them do not count; what is not JSON is left to the parser.
std::size_t TooDeep(const std::string& text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string::npos;
}

}  // namespace

json ParseWithoutRepeatedKeys(const std::string& text) {
  // Scene files nest a handful of levels deep; a limit keeps what reading
  // costs in proportion to the text, however it nests.
  if (const std::size_t at = TooDeep(text); at != std::string::npos) {
    Fail("", fmt::format("not a scene file: arrays and objects nest deeper than {} levels at {}",
                         kMaxNesting, TextPosition(text, at + 1)));
  }
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    // The library's description follows its own "...: " prefix; the
    // position is counted here from the offset it gives.
    const std::string what = e.what();
    const std::size_t colon = what.find(": ");
    const std::string description = colon == std::string::npos ? what : what.substr(colon + 2);
    Fail("",
         fmt::format("not JSON: parse error at {}: {}", TextPosition(text, e.byte), description));
  } catch (const json::out_of_range&) {
    OverflowFinder finder;
    json::sax_parse(text, &finder);
    if (finder.offset == std::string::npos)
      Fail("", "not JSON: a number beyond the range of double");
    // Columns from 1: the position is that of the number's first character.
    Fail("", fmt::format("not JSON: number overflow parsing '{}' at {} (expected a finite number)",
                         finder.literal, TextPosition(text, finder.offset + 1)));
  }
  RepeatedKeyFinder finder;
  json::sax_parse(text, &finder);
  if (!finder.repeated.empty()) {
    Fail(finder.repeated,
         fmt::format("the key {:?} is given twice in the same object; give each key once",
                     finder.repeatedKey));
  }
  return doc;
}

std::string NumberText(double v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

}  // namespace scene_json

}  // namespace qv::qvhost
