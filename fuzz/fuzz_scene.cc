// SPDX-License-Identifier: Apache-2.0
// fuzz_scene: scene files through the reference host's loader: load, evaluate a few frames, save
// into memory, load that back.
//
// Any text must either load or be refused with a message; nothing may
// throw past the loader or crash. A scene that loads is evaluated at its
// first and last frame and one between (as long as its followers' Euler
// steps stay within a budget, see EulerStepsAt), and at its first frame
// once more: in the finite domain of fuzz/invariants.h every frame is a
// function of its time alone, so that one gives the very bits it gave the
// first time. Then it is saved into memory and read back: the saved text
// must load again (in the domain with the same objects, names and
// references), and in the domain saving what loaded must give the same text
// byte for byte and the frames evaluated before must come out of the loaded
// copy bit for bit. No evaluation in the domain may leave a
// non-finite matrix or camera pose. The invariants of fuzz/invariants.h
// hold after every step.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/invariants.h"
#include "fuzz/object_pool.h"
#include "host/mojo/core.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugged.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_loader.h"
#include "tools/qvhost/scene/scene_writer.h"

namespace qv::fuzz {
namespace {

using namespace qv::qvhost;

constexpr double kEulerStepBudget = 4e6;

// Every number of the document within the domain (strings are left to the
// objects; what they make of them is in the state checked after loading).
// Walks with its own stack: a document may be nested deeply.
bool NumbersInDomain(const std::string& text) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return false;
  std::vector<const nlohmann::json*> todo{&doc};
  while (!todo.empty()) {
    const nlohmann::json* j = todo.back();
    todo.pop_back();
    if (j->is_number() && !InDomain(j->get<double>())) return false;
    if (j->is_structured()) {
      for (const auto& item : *j) todo.push_back(&item);
    }
  }
  return true;
}

// Name and type of every object and the names its references point to.
std::vector<std::string> Outline(Scene& scene) {
  std::vector<std::string> lines;
  for (Plugged* object : scene.Objects()) {
    auto* obj = dynamic_cast<ParamObj*>(object);
    std::string line = object->GetTypeName() + " \"" + obj->ObjectName + "\"";
    for (int i = 0; i < obj->ObjectRefs.Count; ++i) {
      Plugged* target = obj->ObjectRefs.Refs[i];
      line += " " + obj->ObjectRefs.Names[i] + "=" + (target != nullptr ? target->GetName() : "-");
    }
    lines.push_back(line);
  }
  return lines;
}

// The bits of every object's pose, for comparing evaluations exactly (a
// NaN the same as itself).
std::vector<std::uint64_t> PoseBits(const Scene& scene) {
  std::vector<std::uint64_t> bits;
  auto add = [&](double v) { bits.push_back(std::bit_cast<std::uint64_t>(v)); };
  for (const Pose& pose : scene.CapturePoses()) {
    for (const Matrix* m : {&pose.ObjectMatrix, &pose.InverseMatrix}) {
      for (const auto& row : m->m) {
        for (double v : row) add(v);
      }
    }
    for (const Vec3d* v : {&pose.Position, &pose.ViewDirection, &pose.Up}) {
      add(v->x);
      add(v->y);
      add(v->z);
    }
  }
  return bits;
}

// Where two PoseBits of `scene` first differ: the object and the field.
std::string FirstDifference(const Scene& scene, const std::vector<std::uint64_t>& a,
                            const std::vector<std::uint64_t>& b) {
  constexpr std::size_t kPerObject = 16 + 16 + 9;
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  const std::size_t object = k / kPerObject;
  const std::size_t at = k % kPerObject;
  const char* field = at < 16   ? "matrix"
                      : at < 32 ? "inverse"
                      : at < 35 ? "position"
                      : at < 38 ? "view"
                                : "up";
  const std::string name = object < scene.Objects().size()
                               ? dynamic_cast<ParamObj*>(scene.Objects()[object])->ObjectName
                               : std::string("?");
  return "\"" + name + "\"'s " + field;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class SceneRun {
 public:
  explicit SceneRun(const std::string& text) : text_(text) {}

  void Go() {
    std::string error;
    std::unique_ptr<Scene> scene = LoadSceneText(Modules(), text_, "fuzz.json", &error);
    if (scene == nullptr) {
      if (error.empty()) Violation("a scene was refused without a message");
      return;
    }
    const bool numbersInDomain = NumbersInDomain(text_);
    Check(*scene, "load", numbersInDomain);

    const int first = scene->FirstFrame;
    const int last = scene->LastFrame;
    const int middle = first + static_cast<int>((static_cast<long long>(last) - first) / 2);
    // The frames evaluated, with the poses each gave.
    std::vector<std::pair<int, std::vector<std::uint64_t>>> evaluated;
    for (int frame : {first, middle, last, first}) {
      if (!Afford(*scene, scene->FrameTime(frame))) continue;
      const bool inDomain = numbersInDomain && InDomain(scene->FrameTime(frame)) &&
                            StateInDomain(SlotsOf(scene->Objects()));
      scene->EvaluateFrame(frame);
      Check(*scene, "frame " + std::to_string(frame), inDomain);
      std::vector<std::uint64_t> bits = PoseBits(*scene);
      // Outside the domain an object may keep what it showed before (a
      // follower whose distance is NaN places nothing): only inside it is
      // every frame a function of its time alone.
      if (!inDomain) continue;
      for (const auto& [earlier, earlierBits] : evaluated) {
        if (earlier == frame && earlierBits != bits) {
          Violation("frame " + std::to_string(frame) + " evaluated again gives another " +
                    FirstDifference(*scene, earlierBits, bits) +
                    ": it depends on the frames before it");
        }
      }
      evaluated.emplace_back(frame, std::move(bits));
    }

    nlohmann::ordered_json doc;
    if (!SceneToJson(*scene, &doc, &error)) return;
    const bool savedInDomain = numbersInDomain && StateInDomain(SlotsOf(scene->Objects()));
    const std::string saved = SceneFileText(doc);
    std::unique_ptr<Scene> again = LoadSceneText(Modules(), saved, "saved.json", &error);
    if (again == nullptr) {
      Violation("a saved scene does not load back: " + error + "\n" + saved);
    }
    if (savedInDomain && Outline(*again) != Outline(*scene)) {
      Violation("a saved scene loads back with other objects or references:\n" +
                Joined(Outline(*scene)) + "became\n" + Joined(Outline(*again)));
    }
    Check(*again, "reload", savedInDomain);
    nlohmann::ordered_json againDoc;
    if (!SceneToJson(*again, &againDoc, &error)) {
      Violation("a saved scene loads but does not save again: " + error + "\n" + saved);
    }
    // Outside the domain a pose the file cannot hold is left out, and an
    // object that cannot place itself (a NaN distance) keeps the initial one
    // it then loads with: the text may change once.
    if (const std::string savedAgain = SceneFileText(againDoc);
        savedInDomain && savedAgain != saved) {
      Violation("saving a saved scene gives other text:\n" + saved + "became\n" + savedAgain);
    }
    for (const auto& [frame, bits] : evaluated) {
      if (!Afford(*again, again->FrameTime(frame))) continue;
      const bool inDomain = savedInDomain && StateInDomain(SlotsOf(again->Objects()));
      again->EvaluateFrame(frame);
      Check(*again, "reloaded frame " + std::to_string(frame), inDomain);
      if (const std::vector<std::uint64_t> againBits = PoseBits(*again);
          inDomain && againBits != bits) {
        Violation("frame " + std::to_string(frame) + " of the saved scene gives another " +
                  FirstDifference(*again, bits, againBits) + " than the scene it was saved from");
      }
    }
  }

 private:
  void Check(Scene& scene, const std::string& step, bool inDomain) {
    const std::vector<Slot> slots = SlotsOf(scene.Objects());
    CheckStructure(slots, step);
    if (inDomain) CheckFiniteOutputs(slots, step);
  }

  bool Afford(Scene& scene, double seconds) {
    double steps = 0.0;
    for (const Slot& s : SlotsOf(scene.Objects())) steps += EulerStepsAt(s, seconds);
    if (steps > budget_) return false;
    budget_ -= steps;
    return true;
  }

  const std::string& text_;
  double budget_ = kEulerStepBudget;
};

}  // namespace
}  // namespace qv::fuzz

// The modules are loaded before fuzzing starts, so that the fuzzer sees
// their coverage from the first input on.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  qv::fuzz::Modules();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Modules();
  const std::string text(reinterpret_cast<const char*>(data), size);
  qv::fuzz::RunSceneInput("the loader or an object", [&] { qv::fuzz::SceneRun(text).Go(); });
  return 0;
}
