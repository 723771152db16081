// SPDX-License-Identifier: Apache-2.0
// Param and SParam<T>: an object's keyed, possibly driven, parameters.
//
// A parameter holds keys (time in seconds, value), sorted by time, never
// empty: it starts with one key at time 0.0 holding the initial value.
// Reading at a time gives, for double and Vec3d, the linear interpolation
// between the neighbouring keys (the first or last key's value outside
// them); for int and string the value of the last key at or before that time
// (the first key's before it).
//
// Writing at a time: a parameter with a single key is not animated, so the
// write replaces that key's value (its time stays); with several keys the
// write replaces the key at exactly that time or inserts one there, and a
// write at a time that is not finite changes nothing.
//
// A parameter whose DriverLink is set is driven: reads return the driver's
// value at the time, and the parameter's own keys (GetStoredValue) are what
// the driver overrides. Writes always go to the own keys; whoever must not
// overwrite a driven parameter checks DriverLink first.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/mojo/fun_context.h"
#include "host/mojo/host_types.h"
#include "host/mojo/mojo_api.h"
#include "host/mojoutil/extreme_helper.h"
#include "host/mojoutil/vec3d.h"

class ParamObj;
class Param;

enum class ParamType { kInt, kDouble, kVec3d, kString };

// The time a null context stands for: the core's current time.
MOJO_API double ContextTime(const FunContext* ctx);

// What drives a parameter: another parameter of the same type, read at the
// same time. For a parameter driven by keys of its own the driver owns that
// source (OwnedSource), which no object owns.
struct MOJO_API ParamDriver {
  ParamDriver();
  ~ParamDriver();
  ParamDriver(const ParamDriver&) = delete;
  ParamDriver& operator=(const ParamDriver&) = delete;

  Param* Source = nullptr;
  std::unique_ptr<Param> OwnedSource;
  // For a link to another object's parameter: that object and the index of
  // the parameter in its list (saved by name and index).
  ParamObj* SourceObject = nullptr;
  int SourceIndex = -1;
  // A link read by Load names its object; PostLoad resolves the name into
  // SourceObject and Source and clears it.
  std::string SourceName;
};

class MOJO_API Param {
 public:
  Param(ParamObj* owner, ParamType type);
  virtual ~Param();
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  ParamType Type() const { return type_; }
  ParamObj* Owner() const { return owner_; }

  // The control kind that suits the value type: 11 (the default control).
  virtual int GetDefaultWidgetKind();
  // The host value of the parameter set it was loaded with; kept.
  virtual void ParameterLoaded(HostValue value);
  // Limits for the editor, set for double and Vec3d (every component);
  // values are not clamped to them.
  virtual void SetRange(double& low, double& high);
  virtual int KeyCount() const = 0;
  virtual double KeyTime(int i) const = 0;

  std::string Label;
  int WidgetKind = 11;
  int OptionA = 0;
  int OptionB = 0;
  int OptionC = 0;
  // Non-null: the parameter is driven. Owned by the parameter.
  ParamDriver* DriverLink = nullptr;
  HostValue LoadedWith = 0;
  // The limits last given to SetRange, and whether it was called at all.
  double RangeLow = 0.0;
  double RangeHigh = 0.0;
  bool HasRange = false;

 private:
  ParamObj* owner_;
  ParamType type_;
};

template <typename T>
struct ParamKey {
  double Time = 0.0;
  T Value{};
};

template <typename T>
constexpr ParamType ParamTypeOf();
template <>
constexpr ParamType ParamTypeOf<int>() {
  return ParamType::kInt;
}
template <>
constexpr ParamType ParamTypeOf<double>() {
  return ParamType::kDouble;
}
template <>
constexpr ParamType ParamTypeOf<Vec3d>() {
  return ParamType::kVec3d;
}
template <>
constexpr ParamType ParamTypeOf<std::string>() {
  return ParamType::kString;
}

template <typename T>
class SParam final : public Param {
 public:
  SParam(ParamObj* owner, const T& initial) : Param(owner, ParamTypeOf<T>()) {
    keys_.push_back({0.0, initial});
    ExtremeHelper::GetExtremes(Low, High);
  }

  // The value at ctx's time (the core's current time for null).
  void GetValue(T& out, FunContext* ctx) const { out = ValueAt(ContextTime(ctx)); }
  // The own keys' value at the core's current time, ignoring any driver.
  void GetStoredValue(T& out) const { out = OwnValueAt(ContextTime(nullptr)); }
  void SetValue(const T& value, FunContext* ctx) { SetKey(ContextTime(ctx), value); }

  // Typed shorthands, read at the core's current time.
  int GetIntValue() const requires std::is_same_v<T, int> { return ValueAt(ContextTime(nullptr)); }
  double GetDoubleValue() const requires std::is_same_v<T, double> {
    return ValueAt(ContextTime(nullptr));
  }
  std::string GetStringValue(FunContext* ctx) const requires std::is_same_v<T, std::string> {
    return ValueAt(ContextTime(ctx));
  }
  void SetIntValue(int v, FunContext* ctx) requires std::is_same_v<T, int> { SetValue(v, ctx); }
  void SetDoubleValue(double v, FunContext* ctx) requires std::is_same_v<T, double> {
    SetValue(v, ctx);
  }

  T ValueAt(double time) const {
    if (DriverLink != nullptr && DriverLink->Source != nullptr &&
        DriverLink->Source->Type() == Type()) {
      return static_cast<const SParam<T>*>(DriverLink->Source)->ValueAt(time);
    }
    return OwnValueAt(time);
  }

  T OwnValueAt(double time) const {
    // keys_ is never empty and sorted by time.
    if (keys_.size() == 1 || !(time > keys_.front().Time)) return keys_.front().Value;
    if (!(time < keys_.back().Time)) return keys_.back().Value;
    auto hi = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](double t, const ParamKey<T>& k) { return t < k.Time; });
    auto lo = hi - 1;
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Vec3d>) {
      const double u = (time - lo->Time) / (hi->Time - lo->Time);
      return lo->Value + (hi->Value - lo->Value) * u;
    } else {
      return lo->Value;
    }
  }

  void SetKey(double time, const T& value) {
    if (keys_.size() == 1) {
      keys_.front().Value = value;
      return;
    }
    // A time that is not finite has no place among the keys: NaN is
    // unordered, and beside an infinite one the interpolation to its
    // neighbour is inf / inf. The write goes nowhere; the keys stay intact.
    if (!std::isfinite(time)) return;
    auto it = std::lower_bound(keys_.begin(), keys_.end(), time,
                               [](const ParamKey<T>& k, double t) { return k.Time < t; });
    if (it != keys_.end() && it->Time == time) {
      it->Value = value;
    } else {
      keys_.insert(it, {time, value});
    }
  }

  // Replaces every key; an empty list keeps the keys as they are. Keys are
  // sorted by time; of equal times the last one given wins.
  void SetKeys(std::vector<ParamKey<T>> keys) {
    if (keys.empty()) return;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ParamKey<T>& a, const ParamKey<T>& b) { return a.Time < b.Time; });
    keys_.clear();
    for (auto& k : keys) {
      if (!keys_.empty() && keys_.back().Time == k.Time) {
        keys_.back().Value = k.Value;
      } else {
        keys_.push_back(k);
      }
    }
  }
  const std::vector<ParamKey<T>>& Keys() const { return keys_; }
  int KeyCount() const override { return static_cast<int>(keys_.size()); }
  double KeyTime(int i) const override { return keys_[static_cast<std::size_t>(i)].Time; }

  T Low{};
  T High{};

 private:
  std::vector<ParamKey<T>> keys_;
};
