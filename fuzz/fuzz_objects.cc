// SPDX-License-Identifier: Apache-2.0
// fuzz_objects: movers, followers, curves, cameras and plain objects, built and driven as a host
// would, with arbitrary values.
//
// The input is a program of steps. Each step plays one thing a host can do:
// create an object through the loaded module's factories, set a reference
// (cycles and self references included), write a parameter (a value, keys,
// a driver), move the clock, change the planet, evaluate with any change
// code, run an editor operation, send a dependency message, load and save,
// reshape a curve, evaluate the whole set in one pass as a scene does, copy
// or destroy an object. After every step the invariants of
// fuzz/invariants.h are checked; a violation aborts. Numbers come from
// FuzzInput: NaN, the infinities, 1e308, denormals and zeros are as likely
// as ordinary values.
//
// Work is bounded by the input: at most kMaxSteps steps and kMaxObjects
// objects, and position-mode followers (whose evaluation steps about a
// million times from 100 s on) are evaluated only while an estimate of
// their Euler steps stays within kEulerStepBudget, so a slow input is a
// real hang and not an expensive one. With QV_FUZZ_TRACE set in the
// environment every step is printed as it runs.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/invariants.h"
#include "fuzz/object_pool.h"
#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/curve.h"
#include "host/mojo/param.h"
#include "host/mojo/param_obj.h"
#include "host/mojo/plugin_registry.h"
#include "host/mojo/preview_object.h"
#include "host/mojo/tlist.h"
#include "host/mojoutil/enum_string_parser.h"
#include "mover/qv_mover.h"
#include "path/qv_path.h"

namespace qv::fuzz {
namespace {

constexpr int kMaxSteps = 64;
constexpr double kEulerStepBudget = 2.5e6;

std::string NumberText(double v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : "0";
}

class Run {
 public:
  explicit Run(FuzzInput& in) : in_(in) {}

  void Go() {
    for (int step = 0; step < kMaxSteps && !in_.Empty(); ++step) {
      const bool startInDomain = StateInDomain(pool_.Slots());
      argsInDomain_ = true;
      args_.clear();
      const std::string name = Step();
      if (trace_) std::fprintf(stderr, "step %d: %s,%s\n", step, name.c_str(), args_.c_str());
      CheckStructure(pool_.Slots(), name);
      if (startInDomain && argsInDomain_) CheckFiniteOutputs(pool_.Slots(), name);
    }
  }

 private:
  // ---- arguments; each notes whether it stays in the finite domain ----------
  double Number() {
    const double v = in_.Number();
    argsInDomain_ = argsInDomain_ && InDomain(v);
    if (trace_) args_ += " " + NumberText(v);
    return v;
  }
  Vec3d Vector() {
    const double x = Number();
    const double y = Number();
    const double z = Number();
    return {x, y, z};
  }
  Matrix AnyMatrix() {
    Matrix m;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) m.m[r][c] = in_.Flag() ? Number() : m.m[r][c];
    }
    return m;
  }
  // A matrix the editor hands in: its inverse, as the host computes it,
  // must be in the domain too for the step to count as finite.
  Matrix EditorMatrix() {
    const Matrix m = AnyMatrix();
    argsInDomain_ = argsInDomain_ && InDomain(m.Invert());
    return m;
  }
  FunContext* Context() {
    switch (in_.Choice(3)) {
      case 0:
        return nullptr;
      case 1:
        return globalCore->CurrentContext;
      default:
        ownContext_.Time = Number();
        return &ownContext_;
    }
  }
  int ObjectIndex() { return in_.Choice(pool_.Count()); }
  Plugged* TargetOrNull() {
    const int pick = in_.Choice(pool_.Count() + 1);
    return pick < pool_.Count() ? pool_[pick].object : nullptr;
  }
  int ChangeCode(const Slot& s) {
    switch (in_.Choice(6)) {
      case 0:
        return -1;
      case 1:
        return -2;
      case 2:
        return -3;
      case 3:
        return in_.Integer();
      default:
        return in_.Choice(s.params->Params.Count + 1);
    }
  }

  // ---- the follower's Euler steps, estimated before it is evaluated --------
  bool Afford(const Slot& s) {
    const double steps = EulerStepsAt(s, globalCore->CurrentTime);
    if (steps > eulerBudget_) return false;
    eulerBudget_ -= steps;
    return true;
  }
  bool AffordAll() {
    for (const Slot& s : pool_.Slots()) {
      if (!Afford(s)) return false;
    }
    return true;
  }

  // ---- parameter values -----------------------------------------------------
  std::string NumberList(int perItem) {
    std::string text;
    const int items = in_.Choice(7);
    for (int i = 0; i < items; ++i) {
      if (i > 0) text += in_.Flag() ? "; " : ",";
      for (int k = 0; k < perItem; ++k) {
        if (k > 0) text += ' ';
        text += NumberText(Number());
      }
    }
    return text;
  }
  std::string StringValue(const Slot& s, int index) {
    switch (in_.Choice(4)) {
      case 0: {
        EnumStringParser units;
        units.Append("m/s");
        units.Append("km/h");
        units.Append("path_length/s");
        units.SetSelection(in_.Choice(4) - 1);
        return units.GetEnumString();
      }
      case 1:
        return in_.Text(24);
      case 3:
        // A curve's control points that make a valid curve for every
        // degree up to 4, so that followers on it reach both integration
        // modes (random lists rarely make a curve that can be evaluated).
        if (s.kind == Kind::kNurbs && index == 1) {
          return "0 0 0; 100 0 0; 200 100 0; 300 100 50; 400 0 0";
        }
        return NumberList(1);
      default:
        // Curves: three numbers per point for the points, one for weights
        // and knots.
        return NumberList(s.kind == Kind::kNurbs && index == 1 ? 3 : 1);
    }
  }
  void WriteValue(const Slot& s, Param& p, int index, double time) {
    switch (p.Type()) {
      case ParamType::kInt:
        static_cast<SParam<int>&>(p).SetKey(time, in_.Integer());
        break;
      case ParamType::kDouble:
        static_cast<SParam<double>&>(p).SetKey(time, Number());
        break;
      case ParamType::kVec3d:
        static_cast<SParam<Vec3d>&>(p).SetKey(time, Vector());
        break;
      case ParamType::kString:
        static_cast<SParam<std::string>&>(p).SetKey(time, StringValue(s, index));
        break;
    }
  }
  // Keys at increasing finite times (what a host's animation holds).
  template <typename T, typename Make>
  void SetKeys(SParam<T>& p, Make make) {
    std::vector<ParamKey<T>> keys;
    double time = std::fmod(in_.Number(), 1e6);
    if (!std::isfinite(time)) time = 0.0;
    const int count = 1 + in_.Choice(4);
    for (int i = 0; i < count; ++i) {
      keys.push_back({time, make()});
      time += 0.001 + in_.Choice(100);
    }
    argsInDomain_ = argsInDomain_ && InDomain(time);
    p.SetKeys(std::move(keys));
  }
  void Keys(const Slot& s, Param& p, int index) {
    switch (p.Type()) {
      case ParamType::kInt:
        SetKeys(static_cast<SParam<int>&>(p), [&] { return in_.Integer(); });
        break;
      case ParamType::kDouble:
        SetKeys(static_cast<SParam<double>&>(p), [&] { return Number(); });
        break;
      case ParamType::kVec3d:
        SetKeys(static_cast<SParam<Vec3d>&>(p), [&] { return Vector(); });
        break;
      case ParamType::kString:
        SetKeys(static_cast<SParam<std::string>&>(p), [&] { return StringValue(s, index); });
        break;
    }
  }
  // Drives `p` by a source of its own holding one value, or ends the drive.
  void Drive(const Slot& s, Param& p, int index) {
    delete p.DriverLink;
    p.DriverLink = nullptr;
    if (in_.Flag()) return;
    auto* link = new ParamDriver;
    p.DriverLink = link;
    switch (p.Type()) {
      case ParamType::kInt:
        link->OwnedSource = std::make_unique<SParam<int>>(nullptr, in_.Integer());
        break;
      case ParamType::kDouble:
        link->OwnedSource = std::make_unique<SParam<double>>(nullptr, Number());
        break;
      case ParamType::kVec3d:
        link->OwnedSource = std::make_unique<SParam<Vec3d>>(nullptr, Vector());
        break;
      case ParamType::kString:
        link->OwnedSource = std::make_unique<SParam<std::string>>(nullptr, StringValue(s, index));
        break;
    }
    link->Source = link->OwnedSource.get();
  }

  // ---- steps ----------------------------------------------------------------
  // Runs one step and names it for messages.
  std::string Step() {
    const int op = in_.Choice(20);
    if (pool_.Count() == 0 && op != 15) {
      pool_.Create(static_cast<Kind>(in_.Choice(kKindCount)));
      return "create";
    }
    switch (op) {
      case 0:
        pool_.Create(static_cast<Kind>(in_.Choice(kKindCount)));
        return "create";
      case 1: {
        Slot& s = pool_[ObjectIndex()];
        // One past the last reference too: the host base must refuse it.
        const int ref = in_.Choice(s.params->ObjectRefs.Count + 2) - 1;
        s.params->SetSubPlug(ref, TargetOrNull());
        return "set reference " + std::to_string(ref);
      }
      case 2:
      case 3:
      case 4: {
        Slot& s = pool_[ObjectIndex()];
        if (s.params->Params.Count == 0) return "no parameters";
        const int index = in_.Choice(s.params->Params.Count);
        Param& p = *s.params->Params.Items[index];
        if (op == 2) {
          // Keys stay at finite times (the host's own rule); the clock may not be.
          const double now = globalCore->CurrentTime;
          WriteValue(s, p, index, std::isfinite(now) ? now : 0.0);
        } else if (op == 3) {
          Keys(s, p, index);
        } else {
          Drive(s, p, index);
        }
        return "parameter " + std::to_string(index);
      }
      case 5:
        globalCore->SetTime(Number());
        return "time";
      case 6: {
        Slot& s = pool_[ObjectIndex()];
        const int change = ChangeCode(s);
        FunContext* ctx = Context();
        if (!Afford(s)) return "skipped";
        s.params->Update(change, ctx);
        return "Update(" + std::to_string(change) + ")";
      }
      case 7:
        return Editor(pool_[ObjectIndex()]);
      case 8: {
        // The host writes a plain object's or a curve's transform.
        Slot& s = pool_[ObjectIndex()];
        if (s.kind != Kind::kObject && s.kind != Kind::kNurbs) return "not a host matrix";
        if (in_.Flag()) {
          s.shown->ObjectMatrix = EditorMatrix();
          s.shown->InverseMatrix = s.shown->ObjectMatrix.Invert();
        } else {
          // Any pair: the host need not keep them inverse to each other.
          s.shown->ObjectMatrix = AnyMatrix();
          s.shown->InverseMatrix = AnyMatrix();
        }
        return "host matrix";
      }
      case 9: {
        Camera* camera = pool_[ObjectIndex()].camera();
        if (camera == nullptr) return "not a camera";
        Vec3d direction = Vector();
        Vec3d up = Vector();
        camera->PlaceCamera(Vector(), Context());
        camera->AimCamera(direction, up, Context());
        return "camera pose";
      }
      case 10: {
        Slot& s = pool_[ObjectIndex()];
        const auto msg = static_cast<DependMessage>(in_.Choice(3));
        void* about = TargetOrNull();
        FunContext* ctx = Context();
        if (!Afford(s)) return "skipped";
        if (in_.Flag()) {
          s.params->HandleDependsOnMessage(msg, about, ctx);
        } else {
          s.params->HandleDependedOnByMessage(msg, about, ctx);
        }
        return "dependency message";
      }
      case 11: {
        Slot& s = pool_[ObjectIndex()];
        if (in_.Flag()) {
          s.params->ParameterSetLoaded(in_.Integer(), in_.Integer());
          return "ParameterSetLoaded";
        }
        TList<Plugged*> loaded;
        for (const Slot& other : pool_.Slots()) loaded.Append(other.object);
        s.object->PostLoad(in_.Flag() ? &loaded : nullptr);
        return "PostLoad";
      }
      case 12:
        CheckSaveLoadRoundTrip(pool_, ObjectIndex());
        return "save/load";
      case 13: {
        Slot& s = pool_[ObjectIndex()];
        if (s.params->CurveHolders.Count == 0) return "no curve";
        CurveHolder& holder = *s.params->CurveHolders.Items[0];
        const int count = in_.Choice(6);
        std::vector<double> values(static_cast<std::size_t>(count) * 6);
        for (double& value : values) value = Number();
        // A count of 0 is refused and leaves the curve as it was.
        holder.GetCurve(1)->SetPoints(reinterpret_cast<const double(*)[6]>(values.data()), count);
        return "profile";
      }
      case 14: {
        Slot& s = pool_[ObjectIndex()];
        if (s.kind != Kind::kNurbs) return "not a curve";
        static_cast<SParam<int>*>(s.params->Params.Items[0])->SetKey(0.0, in_.Choice(6) - 1);
        for (int index = 1; index < 4; ++index) {
          if (in_.Flag()) {
            static_cast<SParam<std::string>*>(s.params->Params.Items[index])
                ->SetKey(0.0, StringValue(s, index));
          }
        }
        s.params->Update(kUpdateEverything, globalCore->CurrentContext);
        return "curve definition";
      }
      case 15: {
        std::vector<Mountain> mountains(static_cast<std::size_t>(in_.Choice(3)));
        for (Mountain& m : mountains) {
          m.LongitudeDegrees = Number();
          m.LatitudeDegrees = Number();
          m.HeightMetres = Number();
          m.WidthDegrees = Number();
        }
        const double radius = Number();
        const double seaLevel = Number();
        globalCore->SetPlanet(radius, seaLevel, std::move(mountains));
        return "planet";
      }
      case 16: {
        // One pass in creation order with the change messages off, as a
        // scene evaluates a frame.
        if (!AffordAll()) return "skipped";
        globalCore->SceneEvaluation = true;
        for (const Slot& s : pool_.Slots()) {
          UpdateScope scope(*s.params);
          s.params->Update(kUpdateEverything, globalCore->CurrentContext);
        }
        globalCore->SceneEvaluation = false;
        return "scene pass";
      }
      case 17:
        if (!AffordAll()) return "skipped";
        pool_.Destroy(ObjectIndex());
        return "destroy";
      case 18: {
        Slot& s = pool_[ObjectIndex()];
        const Kind kind = s.kind;
        pool_.Adopt(in_.Flag() ? s.shown->Duplicate() : s.object->Clone(0, 0), kind);
        return "copy";
      }
      default:
        return Queries(pool_[ObjectIndex()]);
    }
  }

  std::string Editor(Slot& s) {
    PreviewObject& o = *s.shown;
    const int op = in_.Choice(11);
    Matrix before;
    Matrix after;
    Matrix* b = in_.Flag() ? &before : nullptr;
    Matrix* a = in_.Flag() ? &after : nullptr;
    if (op != 4 && !Afford(s)) return "skipped";
    switch (op) {
      case 0:
        o.Translate(Vector(), b, a);
        return "Translate";
      case 1: {
        // The host's own Scale forms 1/s: a factor of 0 is handled apart,
        // one whose reciprocal leaves the domain counts as outside it.
        const Vec3d factor = Vector();
        for (double f : {factor.x, factor.y, factor.z}) {
          argsInDomain_ = argsInDomain_ && (f == 0.0 || InDomain(1.0 / f));
        }
        o.Scale(factor, b, a);
        return "Scale";
      }
      case 2: {
        const Vec3d axis = Vector();
        o.Rotate(axis, Number(), b, a);
        return "Rotate";
      }
      case 3:
        o.SetUnitScale();
        // The host renormalises and inverts: outside the check when the
        // inverse it forms leaves the domain. A mover evaluates again and
        // writes its own matrices, which the check is for.
        if (s.kind != Kind::kMover) argsInDomain_ = argsInDomain_ && InDomain(o.InverseMatrix);
        return "SetUnitScale";
      case 4:
        o.TransformStart();
        return "TransformStart";
      case 5:
        o.TransformEnd();
        return "TransformEnd";
      case 6:
        o.DropToGround();
        return "DropToGround";
      case 7: {
        const Vec3d by = Vector();
        FunContext* ctx = Context();
        if (in_.Flag()) {
          o.SetTransform(by, ctx, nullptr);
        } else {
          Matrix m = EditorMatrix();
          o.SetTransform(by, ctx, &m);
        }
        return "SetTransform";
      }
      case 8: {
        const Vec3d p = Vector();
        o.SetPosition(p, Context());
        return "SetPosition";
      }
      case 9: {
        const Vec3d v = Vector();
        o.AcknowledgeVector(v, Context());
        return "AcknowledgeVector";
      }
      default:
        o.RefreshAppearance(in_.Integer(), Context());
        return "RefreshAppearance";
    }
  }

  // The operations with fixed or forwarded answers; none may fail.
  std::string Queries(Slot& s) {
    PreviewObject& o = *s.shown;
    switch (in_.Choice(8)) {
      case 0: {
        Vec3d first = Vector();
        Vec3d second = Vector();
        o.QueryVectorPair(in_.Integer(), in_.Flag() ? &first : nullptr,
                          in_.Flag() ? &second : nullptr);
        return "QueryVectorPair";
      }
      case 1:
        o.GetVectorPair(in_.Integer());
        return "GetVectorPair";
      case 2: {
        TList<PlugPair> accepted;
        s.params->ListAcceptedPlugs(in_.Integer(), accepted);
        return "ListAcceptedPlugs";
      }
      case 3:
        s.params->ParameterSetSize(in_.Integer());
        return "ParameterSetSize";
      case 4:
        if (!Afford(s)) return "skipped";
        switch (in_.Choice(3)) {
          case 0:
            s.params->Op16();
            break;
          case 1:
            s.params->Op17();
            break;
          default:
            s.params->Op18();
            break;
        }
        return "Op16-18";
      case 5:
        o.SetTexts(in_.Flag() ? nullptr : "first", in_.Flag() ? nullptr : "second");
        return "SetTexts";
      case 6:
        o.GetCentre();
        o.GetName();
        o.GetTypeName();
        return "identity";
      default:
        o.UpdateAppearance(in_.Integer(), Context());
        return "UpdateAppearance";
    }
  }

  FuzzInput& in_;
  // QV_FUZZ_TRACE set: every step is printed, to read what an input does.
  const bool trace_ = std::getenv("QV_FUZZ_TRACE") != nullptr;
  std::string args_;  // the step's numbers, for the trace
  ObjectPool pool_;
  FunContext ownContext_;
  bool argsInDomain_ = true;
  double eulerBudget_ = kEulerStepBudget;
};

// The core is the process's: every run starts from the same clock and planet.
void ResetCore() {
  globalCore->SceneEvaluation = false;
  globalCore->SuppressOverlay = 1;
  globalCore->SetTime(0.0);
  globalCore->SetPlanet(6371000.0, 0.0, {});
}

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
  qv::fuzz::ResetCore();
  try {
    qv::fuzz::FuzzInput in(data, size);
    qv::fuzz::Run run(in);
    run.Go();
  } catch (const std::exception& e) {
    qv::fuzz::Violation(std::string("an exception left an object: ") + e.what());
  } catch (...) {
    qv::fuzz::Violation("an exception left an object");
  }
  qv::fuzz::ResetCore();
  return 0;
}
