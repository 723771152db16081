// SPDX-License-Identifier: Apache-2.0
// A libFuzzer mutator for fuzz_scene that changes scene files as JSON, so that most mutants still
// parse.
//
// Byte-level mutation of a JSON file mostly yields text the loader refuses
// at the first character; this one edits the parsed document instead: a
// number becomes an edge value (the largest doubles, denormals, zeros,
// integer extremes, 1e150, a scaled or negated copy), a string becomes
// another string of the document (so that references point at any object,
// the object itself included) or a name the loader knows, a boolean flips,
// an array loses, repeats or swaps elements, an object loses a member.
// One mutation in four, and every input that does not parse, goes to
// libFuzzer's own byte-level mutator. Linked into the fuzz executable only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using nlohmann::ordered_json;

constexpr double kNumbers[] = {0.0,
                               1.0,
                               -1.0,
                               0.5,
                               2.0,
                               1e-10,
                               5e-324,
                               -5e-324,
                               1e-310,
                               2.2250738585072014e-308,
                               1e150,
                               1e155,
                               1e300,
                               -1e300,
                               1.7976931348623157e308,
                               -1.7976931348623157e308,
                               6371000.0,
                               90.0,
                               -90.0,
                               180.0,
                               360.0,
                               100.0,
                               99.999,
                               1e6,
                               1e9,
                               2147483647.0,
                               -2147483648.0};

const char* const kNames[] = {"QV_Mover",
                              "QV_Path",
                              "QV_Nurbs",
                              "Camera",
                              "Object",
                              "Points to",
                              "Vertical above",
                              "Position relative to",
                              "Path",
                              "Speed Profile",
                              "m/s",
                              "km/h",
                              "path_length/s",
                              "",
                              "nan",
                              "1 2 3; 4 5 6"};

void Collect(ordered_json& doc, std::vector<ordered_json*>& nodes,
             std::vector<std::string>& strings) {
  std::vector<ordered_json*> todo{&doc};
  while (!todo.empty()) {
    ordered_json* j = todo.back();
    todo.pop_back();
    nodes.push_back(j);
    if (j->is_string()) strings.push_back(j->get<std::string>());
    if (j->is_structured()) {
      for (auto& item : *j) todo.push_back(&item);
    }
  }
}

void Mutate(ordered_json& node, const std::vector<std::string>& strings, std::mt19937& random) {
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  if (node.is_number()) {
    const std::size_t pick = below(std::size(kNumbers) + 4);
    const double v = node.get<double>();
    if (pick < std::size(kNumbers)) {
      node = kNumbers[pick];
    } else if (pick == std::size(kNumbers)) {
      node = -v;
    } else if (pick == std::size(kNumbers) + 1) {
      node = v * 1e10;
    } else if (pick == std::size(kNumbers) + 2) {
      node = static_cast<int64_t>(below(2000)) - 1000;
    } else {
      node = v * 0.5 + 1.0;
    }
  } else if (node.is_string()) {
    if (!strings.empty() && below(2) == 0) {
      node = strings[below(strings.size())];
    } else {
      node = kNames[below(std::size(kNames))];
    }
  } else if (node.is_boolean()) {
    node = !node.get<bool>();
  } else if (node.is_array() && !node.empty()) {
    const std::size_t i = below(node.size());
    switch (below(3)) {
      case 0:
        node.erase(i);
        break;
      case 1: {
        const ordered_json copy = node[i];
        node.insert(node.begin() + static_cast<std::ptrdiff_t>(i), copy);
        break;
      }
      default:
        std::swap(node[i], node[below(node.size())]);
        break;
    }
  } else if (node.is_object() && !node.empty()) {
    auto it = node.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(below(node.size())));
    node.erase(it);
  } else if (node.is_null()) {
    node = kNumbers[below(std::size(kNumbers))];
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::mt19937 random(seed);
  if (random() % 4 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  ordered_json doc = ordered_json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded()) return LLVMFuzzerMutate(data, size, maxSize);
  std::vector<ordered_json*> nodes;
  std::vector<std::string> strings;
  Collect(doc, nodes, strings);
  const int mutations = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < mutations; ++i) {
    // The node list stays valid for one mutation only (a mutation may move
    // the document's storage); collect again for the next.
    Mutate(*nodes[random() % nodes.size()], strings, random);
    nodes.clear();
    strings.clear();
    Collect(doc, nodes, strings);
  }
  const std::string text = doc.dump(1, ' ', false, ordered_json::error_handler_t::replace);
  if (text.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  // The input is bytes with a length, no terminator.
  std::copy(text.begin(), text.end(), data);
  return text.size();
}
