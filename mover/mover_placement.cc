// SPDX-License-Identifier: Apache-2.0
// QV_Mover::Update: intake, references, world points, frame, transform and the driven object.
//
// One evaluation, in this order:
//   1. intake of the changed parameter (or of all), each group's "Offset"
//      and "Long / Lat / Height" kept in step, the driven one of a pair (or
//      a triple animated by its keys) being its master;
//   2. the cached references and the dependencies on them;
//   3. the three world points;
//   4. the frame (axisSide, axisPointsTo, axisVertical), right-handed and
//      orthonormal, the primary axis exactly the normalised direction;
//   5. the mover's own transform with scale and pivot;
//   6. the driven "Object": a camera placed and aimed, anything else given
//      both matrices;
//   7. the effective scale written back into "Scale";
//   8. the host told, unless a quiet re-evaluation (kUpdateQuiet) changed nothing.
// Allocates nothing of its own; all points, axes and matrices are locals or
// members.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "host/mojo/camera.h"
#include "host/mojo/core.h"
#include "host/mojo/object.h"
#include "mover/mover_params.h"
#include "mover/qv_mover.h"

using qv::mover::Group;
using qv::mover::GroupOf;
using qv::mover::HeightSurface;
using qv::mover::IntParam;
using qv::mover::IsDriven;
using qv::mover::MoverState;
using qv::mover::Role;
using qv::mover::SurfaceOf;
using qv::mover::VecParam;

namespace {

using qv::mover::kFullIntakeOrder;

// The group of "Position relative to", whose point is the mover's position.
constexpr const Group& kRelativePoint = GroupOf(qv::mover::kRelativeGroup);

// A zero-length direction is replaced by +z of this length before it is
// normalised.
constexpr double kZeroDirectionZ = 1e-10;

// The mirror of a flag parameter (role kOpposite or kPrimary).
[[gnu::always_inline]] inline bool& FlagMirror(MoverState& state, const qv::mover::Row& row) {
  if (row.role == Role::kPrimary) return state.verticalIsPrimary;
  return row.group == qv::mover::kPointsToGroup ? state.pointsToOpposite : state.verticalOpposite;
}

// The point `offset` in the frame of `ref`, or `offset` itself as a world
// point without one: the row (x, y, z, 1) times the matrix, the host's
// formula term for term.
[[gnu::always_inline]] inline Vec3d InFrameOf(const Object* ref, const Vec3d& offset) {
  if (ref == nullptr) return offset;
  const auto& m = ref->ObjectMatrix.m;
  const double x = offset.x;
  const double y = offset.y;
  const double z = offset.z;
  return {x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0],
          x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
          x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]};
}

// A power of two that brings a vector whose squared length is subnormal
// back into the normal range without rounding.
constexpr double kTinyVectorScale = 0x1p600;

// v / |v|. A vector so short that its squared length is not a normal number
// is first scaled by a power of two (exactly), since the length of the
// subnormal square is inexact and would leave the result off unit length;
// for every other vector the scaling would change no bit of the result.
// Inline, so that the frame's independent square roots and divisions
// overlap instead of waiting for one call's result before the next.
[[gnu::always_inline]] inline Vec3d Normalised(const Vec3d& v) {
  const double lengthSquared = v.LengthSquared();
  if (lengthSquared < DBL_MIN) {
    const Vec3d scaled = v * kTinyVectorScale;
    return scaled / std::sqrt(scaled.LengthSquared());
  }
  return v / std::sqrt(lengthSquared);
}

// a*b - c*d with a single rounding of the result (Kahan's algorithm with a
// fused multiply-add). The plain form keeps only the rounding errors of the
// two products when they nearly cancel.
double DifferenceOfProducts(double a, double b, double c, double d) {
  const double cd = c * d;
  const double cdError = std::fma(-c, d, cd);  // cd - c*d, exactly
  return std::fma(a, b, -cd) + cdError;
}

// u x v with every component correctly rounded to within a few ulps, also
// for nearly parallel (or antiparallel) unit vectors, where the plain cross
// product is rounding noise that is neither perpendicular to u nor to v.
Vec3d AccurateCross(const Vec3d& u, const Vec3d& v) {
  return Vec3d(DifferenceOfProducts(u.y, v.z, u.z, v.y), DifferenceOfProducts(u.z, v.x, u.x, v.z),
               DifferenceOfProducts(u.x, v.y, u.y, v.x));
}

// The world axis least aligned with the unit vector u (the first of x, y, z
// on a tie); its angle to u is at least acos(1/sqrt(3)).
Vec3d LeastAlignedAxis(const Vec3d& u) {
  const double ax = std::fabs(u.x);
  const double ay = std::fabs(u.y);
  const double az = std::fabs(u.z);
  if (ax <= ay && ax <= az) return Vec3d(1.0, 0.0, 0.0);
  if (ay <= az) return Vec3d(0.0, 1.0, 0.0);
  return Vec3d(0.0, 0.0, 1.0);
}

// Bit for bit, not by value: -0 and +0 are different inputs, and a NaN is
// the same input as itself (so a remembered conversion of one is reused).
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool SameBits(const Vec3d& a, const Vec3d& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

bool IsFinite(const Vec3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

[[gnu::always_inline]] inline qv::plug::ReferenceMemo<Object>::Seen QV_Mover::LookAtReference(
    int index) {
  // The reference at `index` as a host Object; anything else counts as
  // unset. The memo casts only when the slot holds another object than at
  // the last look (by address and serial). Inline: four looks per
  // evaluation, each a couple of loads.
  Plugged* p =
      ObjectRefs.Refs != nullptr && index < ObjectRefs.Count ? ObjectRefs.Refs[index] : nullptr;
  return references_[index].Look(p);
}

void QV_Mover::Update(int change, FunContext* ctx) {
  bool changed = false;

  // Step 1: intake.
  if (change == kUpdateEverything || (change >= 0 && change < kParamCount)) {
    Intake intake;
    intake.contextTime = ContextTime(ctx);
    intake.currentTime = ContextTime(nullptr);
    if (change == kUpdateEverything) {
      TakeInEverything(std::make_index_sequence<std::size(kFullIntakeOrder)>(), ctx, intake,
                       changed);
    } else {
      TakeInParameter(change, change, ctx, intake, changed);
    }
  } else if (change == kUpdateEditorMove) {
    TakeInEditorMove(ctx);
  }

  // Step 2: references and dependencies.
  UpdateReferences(ctx, changed);

  // Step 3: world points.
  pointsToTarget = InFrameOf(pointsToRef, pointsToOffset);
  verticalTarget = InFrameOf(verticalRef, verticalOffset);
  position = InFrameOf(relativeRef, relativeOffset);

  // Steps 4 and 5: the frame and the mover's own transform.
  BuildFrame();
  PlaceSelf();

  // Step 6: the driven object. A camera keeps its own matrices; scale and
  // pivot do not reach it.
  if (objectRef != nullptr) {
    if (objectIsCamera) {
      objectCamera->PlaceCamera(position, ctx);
      objectCamera->AimCamera(axisPointsTo, axisVertical, ctx);
    } else {
      objectRef->ObjectMatrix = ObjectMatrix;
      objectRef->InverseMatrix = InverseMatrix;
    }
  }

  // Step 7: scale write-back, not while loaded values may still be read.
  // Only what "Scale" does not hold already is written: outside a gesture
  // the effective scale is the value just read, and writing it back into an
  // animated "Scale" would add a key at every time evaluated (reshaping the
  // animation and allocating in the evaluation).
  if (!recordLoading_ && effectiveScale != lastEffectiveScale) {
    changed = true;
    if (effectiveScale != scale) WriteParameter(kScaleParam, effectiveScale, ctx);
    lastEffectiveScale = effectiveScale;
  }

  // Step 8: notification.
  if (changed || change != kUpdateQuiet) {
    UpdateAppearance(0, ctx);
    NotifyHostOfUpdate(change, ctx);
  }
}

// Inline where it is called: with the full intake's constant indices each
// copy keeps only its own parameter's branch.
[[gnu::always_inline]] inline void QV_Mover::TakeInParameter(int index, int change, FunContext* ctx,
                                                             Intake& intake, bool& changed) {
  const bool single = change != kUpdateEverything;
  // GetIntValue() and GetValue(value, ctx), with the times read once.
  auto intValue = [&](int i) __attribute__((always_inline)) {
    return IntParam(*this, i).ValueAt(intake.currentTime);
  };
  auto vecValue = [&](int i) __attribute__((always_inline)) {
    return VecParam(*this, i).ValueAt(intake.contextTime);
  };

  // The row's role decides; with a constant index (the full intake) only
  // its own case is left.
  const qv::mover::Row& row = qv::mover::kRowsByIndex[index];
  switch (row.role) {
    case Role::kNone:
      return;

    case Role::kOpposite:
    case Role::kPrimary: {
      bool& mirror = FlagMirror(*this, row);
      const bool value = intValue(index) != 0;
      if (value != mirror) changed = true;
      mirror = value;
      return;
    }

    case Role::kSeaLevel: {
      const Group& g = GroupOf(row.group);
      // The offset is the master here: a driven offset keeps the triple as it is.
      if (IsDriven(*this, g.offsetParam)) return;
      const bool value = intValue(index) != 0;
      if (value == this->*g.useSeaLevel) return;
      changed = true;
      this->*g.useSeaLevel = value;
      RewriteLongLatHeight(g, SurfaceOf(value), ctx);
      return;
    }

    case Role::kOffset: {
      const Group& g = GroupOf(row.group);
      // A driven triple, or one animated by its keys, is the master of the pair.
      if (single && qv::mover::TripleLeads(*this, g)) return;
      const Vec3d value = vecValue(index);
      if (value != this->*g.offset) changed = true;
      this->*g.offset = value;
      this->*g.longLatHeight = ConvertedOffset(g.refIndex - 1, this->*g.offset,
                                               SurfaceOf(intValue(g.seaLevelParam) != 0), intake);
      if (!single || !IsDriven(*this, index)) WriteLongLatHeight(g, ctx);
      return;
    }

    case Role::kLongLatHeight: {
      const Group& g = GroupOf(row.group);
      // A driven offset is the master of the pair.
      if (single && IsDriven(*this, g.offsetParam)) return;
      const Vec3d value = vecValue(index);
      // In the full update the offset step has just derived the triple from
      // the offset and written it: a triple that reads back unchanged changed
      // nothing, and the offset, the master, is not rewritten through the
      // round trip (which would move it by rounding, or by more under the
      // ground). Only a triple that differs (a driven one) is taken in.
      if (!single && value == this->*g.longLatHeight) return;
      if (value != this->*g.longLatHeight) changed = true;
      this->*g.longLatHeight = value;
      this->*g.offset =
          FromLongLatHeight(this->*g.longLatHeight, SurfaceOf(intValue(g.seaLevelParam) != 0));
      if (!single || !IsDriven(*this, index)) {
        WriteParameter(g.offsetParam, this->*g.offset, ctx);
      }
      return;
    }

    case Role::kPivot:
    case Role::kScale: {
      Vec3d& mirror = row.role == Role::kPivot ? pivot : scale;
      const Vec3d value = vecValue(index);
      if (value != mirror) changed = true;
      mirror = value;
      return;
    }

    case Role::kZeroOffset:
      if (single && relativeRef != nullptr) {
        // The push button: the mover moves onto its reference's origin. Its
        // value is never read.
        changed = true;
        relativeOffset = Vec3d(0.0, 0.0, 0.0);
        position = Vec3d(0.0, 0.0, 0.0) * relativeRef->ObjectMatrix;
        RewriteLongLatHeight(kRelativePoint, SurfaceOfParam(kRelativeSeaLevelParam), ctx);
        WriteParameter(kRelativeOffsetParam, relativeOffset, ctx);
      }
      return;
  }
}

template <std::size_t... I>
void QV_Mover::TakeInEverything(std::index_sequence<I...>, FunContext* ctx, Intake& intake,
                                bool& changed) {
  // In kFullIntakeOrder, one call per parameter with its index a constant.
  (TakeInParameter(kFullIntakeOrder[I], kUpdateEverything, ctx, intake, changed), ...);
}

bool QV_Mover::PlanetUnchanged() {
  PlanetSeen& seen = planetSeen_;
  const double radius = globalCore->PlanetRadius();
  const double seaLevel = globalCore->SeaLevel();
  const std::vector<Mountain>& mountains = globalCore->Mountains();
  const int count = static_cast<int>(mountains.size());
  bool same = seen.valid && SameBits(seen.radius, radius) && SameBits(seen.seaLevel, seaLevel) &&
              seen.mountainCount == count;
  for (int i = 0; same && i < count; ++i) {
    const Mountain& m = mountains[i];
    const double* s = seen.mountains[i];
    same = SameBits(s[0], m.LongitudeDegrees) && SameBits(s[1], m.LatitudeDegrees) &&
           SameBits(s[2], m.HeightMetres) && SameBits(s[3], m.WidthDegrees);
  }
  if (same) return true;
  for (Conversion& c : conversions_) c.valid = false;
  seen.valid = count <= kMaxRememberedMountains;
  seen.radius = radius;
  seen.seaLevel = seaLevel;
  seen.mountainCount = count;
  for (int i = 0; seen.valid && i < count; ++i) {
    const Mountain& m = mountains[i];
    seen.mountains[i][0] = m.LongitudeDegrees;
    seen.mountains[i][1] = m.LatitudeDegrees;
    seen.mountains[i][2] = m.HeightMetres;
    seen.mountains[i][3] = m.WidthDegrees;
  }
  return false;
}

Vec3d QV_Mover::ConvertedOffset(int group, const Vec3d& offset, HeightSurface surface,
                                Intake& intake) {
  Conversion& c = conversions_[group];
  const bool relative = relativeRef != nullptr;
  if (!intake.planetChecked) {
    PlanetUnchanged();
    intake.planetChecked = true;
  }
  // ToLongLatHeight reads nothing else: the offset, the surface, the
  // reference's presence and the planet's radius, sea level and mountains.
  if (c.valid && c.surface == surface && c.relative == relative && SameBits(c.offset, offset)) {
    return c.longLatHeight;
  }
  c.longLatHeight = ToLongLatHeight(offset, surface);
  c.offset = offset;
  c.surface = surface;
  c.relative = relative;
  c.valid = planetSeen_.valid;
  return c.longLatHeight;
}

[[gnu::always_inline]] inline void QV_Mover::WriteLongLatHeight(const Group& group,
                                                                FunContext* ctx) {
  if (qv::mover::TripleLeadsByItsKeys(*this, group)) return;
  WriteParameter(group.longLatHeightParam, this->*group.longLatHeight, ctx);
}

void QV_Mover::RewriteLongLatHeight(const Group& group, HeightSurface surface, FunContext* ctx) {
  this->*group.longLatHeight = ToLongLatHeight(this->*group.offset, surface);
  WriteLongLatHeight(group, ctx);
}

void QV_Mover::TakeInEditorMove(FunContext* ctx) {
  // The editor has moved the pivot's world point: it becomes the position,
  // kept as an offset in the reference's frame.
  position = ObjectMatrix * pivot;
  relativeOffset = relativeRef != nullptr ? relativeRef->InverseMatrix * position : position;
  RewriteLongLatHeight(kRelativePoint, SurfaceOfParam(kRelativeSeaLevelParam), ctx);
  WriteParameter(kRelativeOffsetParam, relativeOffset, ctx);
}

void QV_Mover::HandleDependsOnMessage(DependMessage msg, void* object, FunContext* ctx) {
  if (msg == kDependReset && object != nullptr) DropGoneObject(object, ctx);
  QV_PlugObject::HandleDependsOnMessage(msg, object, ctx);
}

int QV_Mover::SetSubPlug(int index, Plugged* plug) {
  const int result = QV_PlugObject::SetSubPlug(index, plug);
  if (index >= 0 && index < kRefCount) references_[index].Set();
  return result;
}

void QV_Mover::DropGoneObject(const void* gone, FunContext* ctx) {
  // Every slot whose object is the one going counts as unset, and the
  // pointer still in it is not read again (after the message it no longer
  // points at an object) until the host sets the slot.
  bool cached = false;
  for (qv::plug::ReferenceMemo<Object>& memo : references_) {
    const Object* seen = memo.Object();
    if (seen != nullptr && static_cast<const ParamObj*>(seen) == gone) {
      memo.Gone();
      cached = true;
    }
  }
  if (!cached) return;
  // The caches let go as step 2 lets go of a cleared reference, except
  // that the dependency links are left to the host, which removes them
  // right after this message (the lists must not change while it goes
  // through them). The next evaluation counts the change.
  referenceDropped_ = true;
  auto isGone = [gone](const Object* o) {
    return o != nullptr && static_cast<const ParamObj*>(o) == gone;
  };
  if (isGone(objectRef)) {
    objectRef = nullptr;
    objectCamera = nullptr;
    objectIsCamera = false;
  }
  if (isGone(pointsToRef)) pointsToRef = nullptr;
  if (isGone(verticalRef)) verticalRef = nullptr;
  if (isGone(relativeRef)) {
    // The world position of the last placement stays, as an offset
    // without a frame.
    relativeRef = nullptr;
    if (!loading) {
      relativeOffset = position;
      WriteParameter(kRelativeOffsetParam, relativeOffset, ctx);
    }
    RewriteLongLatHeight(kRelativePoint, SurfaceOfParam(kRelativeSeaLevelParam), ctx);
  }
}

// Inline into Update, its one caller: with nothing changed it is a few
// compares.
[[gnu::always_inline]] inline void QV_Mover::UpdateReferences(FunContext* ctx, bool& changed) {
  // A reference dropped when its object went away (DropGoneObject).
  if (referenceDropped_) {
    changed = true;
    referenceDropped_ = false;
  }

  // A slot counts as switched when it holds another object than the one
  // cached: another address, or the same address with another serial (an
  // object made in the storage of the one cached, which is gone).

  // "Object": never a dependency. An unset one counts as a change at every
  // evaluation.
  if (const auto object = LookAtReference(kObjectRef); object.object == nullptr) {
    changed = true;
    objectRef = nullptr;
    objectCamera = nullptr;
    objectIsCamera = false;
  } else if (object.another || object.object != objectRef) {
    changed = true;
    objectRef = object.object;
    objectCamera = dynamic_cast<Camera*>(object.object);
    objectIsCamera = objectCamera != nullptr;
  }

  // "Points to" and "Vertical above": the mover depends on each while it
  // is cached.
  for (auto [index, cache] :
       {std::pair{kPointsToRef, &pointsToRef}, std::pair{kVerticalRef, &verticalRef}}) {
    const auto seen = LookAtReference(index);
    if (seen.object != nullptr && (seen.another || seen.object != *cache)) {
      changed = true;
      if (*cache != nullptr) RemoveDependsOn(*cache);
      *cache = seen.object;
      AddDependsOn(seen.object);
    } else if (seen.object == nullptr && *cache != nullptr) {
      changed = true;
      RemoveDependsOn(*cache);
      *cache = nullptr;
    }
  }

  // "Position relative to": a switch keeps the world position and rewrites
  // the group's offset in the new frame. While loading it is the other way
  // round: the loaded offset is already measured in the frame of the object
  // being taken up (or, if the host evaluates before resolving the
  // references, in the frame it will take up), and so is an offset typed
  // into a mover made new, before its first PostLoad, beside the reference
  // given it; it stays as it is and the position follows from it in step 3.
  // Only the triple, whose height means a distance from the frame's origin
  // once there is a reference, is derived again.
  const auto relative = LookAtReference(kRelativeRef);
  if (relative.object != nullptr && (relative.another || relative.object != relativeRef)) {
    changed = true;
    if (relativeRef != nullptr) {
      RemoveDependsOn(relativeRef);
      // The old frame, unless the new object took its storage: then the old
      // one is gone, and the world position is where the last placement
      // left the mover.
      if (!loading && relativeRef != relative.object) {
        position = relativeOffset * relativeRef->ObjectMatrix;
      }
    }
    relativeRef = relative.object;
    AddDependsOn(relativeRef);
    if (!loading) {
      relativeOffset = relativeRef->InverseMatrix * position;
      WriteParameter(kRelativeOffsetParam, relativeOffset, ctx);
    }
    RewriteLongLatHeight(kRelativePoint, SurfaceOfParam(kRelativeSeaLevelParam), ctx);
  } else if (relative.object == nullptr && relativeRef != nullptr) {
    changed = true;
    RemoveDependsOn(relativeRef);
    relativeRef = nullptr;
    if (!loading) {
      relativeOffset = position;
      WriteParameter(kRelativeOffsetParam, relativeOffset, ctx);
    }
    RewriteLongLatHeight(kRelativePoint, SurfaceOfParam(kRelativeSeaLevelParam), ctx);
  }
}

// Inline into Update (its one caller), as is PlaceSelf: the axes then pass
// from one to the other in registers rather than read back from the members
// just stored.
[[gnu::always_inline]] inline void QV_Mover::BuildFrame() {
  Vec3d vertical = verticalTarget - position;
  Vec3d pointing = pointsToTarget - position;
  // The frame is a function of these two directions and the three flags
  // alone: with all of them as at the last frame, bit for bit, the axes
  // still hold that frame (nothing else writes them). A quiet evaluation
  // whose references did not move, or a full one that took in the same
  // values, ends here.
  FrameKey& seen = frameKey_;
  if (seen.valid && SameBits(seen.pointing, pointing) && SameBits(seen.vertical, vertical) &&
      seen.pointsToOpposite == pointsToOpposite && seen.verticalOpposite == verticalOpposite &&
      seen.verticalIsPrimary == verticalIsPrimary) {
    return;
  }
  seen = {.valid = true,
          .pointsToOpposite = pointsToOpposite,
          .verticalOpposite = verticalOpposite,
          .verticalIsPrimary = verticalIsPrimary,
          .pointing = pointing,
          .vertical = vertical};
  if (vertical.LengthSquared() == 0.0) vertical.z = kZeroDirectionZ;
  if (pointing.LengthSquared() == 0.0) pointing.z = kZeroDirectionZ;
  pointing = Normalised(pointing);
  vertical = Normalised(vertical);

  // Two identical directions are separated by swapping x and y of the
  // secondary one.
  if (pointing == vertical) {
    Vec3d& secondary = verticalIsPrimary ? pointing : vertical;
    std::swap(secondary.x, secondary.y);
  }
  if (pointsToOpposite) pointing = -pointing;
  if (verticalOpposite) vertical = -vertical;

  // side = pointing x vertical; then the secondary axis is turned into the
  // plane it spans with the primary: pointing = vertical x side, or
  // vertical = side x pointing. The first product is formed accurately:
  // for directions a few ulps from parallel the plain one is noise, and the
  // frame built on it is not orthogonal.
  Vec3d side = AccurateCross(pointing, vertical);
  // Degenerate frame: the two directions are parallel (opposite after
  // "Opposite?", or both fallen back to +z as for a new mover with every
  // offset zero) or so close to it that |side|^2 is not a normal number and
  // its length too inexact to normalise by. The primary axis stays exact;
  // the secondary becomes the world axis least aligned with the primary,
  // made perpendicular to it. With e that axis and p the primary:
  //   vertical primary: side = e x vertical, pointing = vertical x side
  //                     = e - (e.vertical) vertical;
  //   pointing primary: side = pointing x e, vertical = side x pointing
  //                     = e - (e.pointing) pointing.
  // |e x p| >= sqrt(2/3), so the normalisations below are well conditioned
  // and the frame stays finite, orthonormal and right-handed.
  const bool degenerate = !(side.LengthSquared() >= DBL_MIN);
  if (verticalIsPrimary) {
    if (degenerate) side = LeastAlignedAxis(vertical).Cross(vertical);
    side = Normalised(side);
    pointing = Normalised(vertical.Cross(side));
  } else {
    if (degenerate) side = pointing.Cross(LeastAlignedAxis(pointing));
    side = Normalised(side);
    vertical = Normalised(side.Cross(pointing));
  }
  axisPointsTo = pointing;
  axisVertical = vertical;
  axisSide = side;
}

[[gnu::always_inline]] inline void QV_Mover::PlaceSelf() {
  effectiveScale = scale.Scaled(baseScale);
  // Local x, y, z: side, pointing, vertical, each with its scale; then the
  // row that carries the pivot to the origin, as (-pivot) times the matrix
  // of those rows gives it.
  const Vec3d side = axisSide * effectiveScale.x;
  const Vec3d pointing = axisPointsTo * effectiveScale.y;
  const Vec3d vertical = axisVertical * effectiveScale.z;
  const Vec3d p = -pivot;
  const Vec3d pivotRow(p.x * side.x + p.y * pointing.x + p.z * vertical.x + 0.0,
                       p.x * side.y + p.y * pointing.y + p.z * vertical.y + 0.0,
                       p.x * side.z + p.y * pointing.z + p.z * vertical.z + 0.0);
  if (!IsFinite(side) || !IsFinite(pointing) || !IsFinite(vertical) || !IsFinite(pivotRow) ||
      !IsFinite(position)) {
    PlaceSelfThroughMatrices();
    return;
  }
  // The result of the general path below, written directly. With every
  // number finite, each product by one of the identity's or the
  // translation's zeros is a signed zero, and adding it changes nothing
  // but the sign of a zero sum, so each entry is its one remaining term,
  // with a zero made +0 (0.0 + r) where the products began from a zero sum.
  // Rows 0..2 of ObjectMatrix: the scaled axes; row 3: the pivot row plus
  // the position. InverseMatrix: the transpose of the rotation and pivot
  // part, its last row carrying -position through that transpose, as the
  // inverse translation's product with it gives.
  // Locals throughout (no arrays, no members read after a matrix store):
  // each value stays in a register instead of being read back from memory.
  auto plusZero = [](const Vec3d& a) { return Vec3d(0.0 + a.x, 0.0 + a.y, 0.0 + a.z); };
  const Vec3d r0 = plusZero(side);
  const Vec3d r1 = plusZero(pointing);
  const Vec3d r2 = plusZero(vertical);
  const Vec3d r3 = plusZero(pivotRow);
  const Vec3d pos = position;
  auto& o = ObjectMatrix.m;
  auto& v = InverseMatrix.m;
  auto setRow = [](double* row, double a, double b, double c, double d) {
    row[0] = a;
    row[1] = b;
    row[2] = c;
    row[3] = d;
  };
  setRow(o[0], r0.x, r0.y, r0.z, 0.0);
  setRow(o[1], r1.x, r1.y, r1.z, 0.0);
  setRow(o[2], r2.x, r2.y, r2.z, 0.0);
  setRow(o[3], r3.x + pos.x, r3.y + pos.y, r3.z + pos.z, 1.0);
  setRow(v[0], r0.x, r1.x, r2.x, r3.x);
  setRow(v[1], r0.y, r1.y, r2.y, r3.y);
  setRow(v[2], r0.z, r1.z, r2.z, r3.z);
  auto back = [&pos](const Vec3d& r, double last) {
    return 0.0 + (-pos.x) * r.x + (-pos.y) * r.y + (-pos.z) * r.z + last;
  };
  setRow(v[3], back(r0, 0.0), back(r1, 0.0), back(r2, 0.0), back(r3, 1.0));
}

void QV_Mover::PlaceSelfThroughMatrices() {
  ObjectMatrix.SetIdentity();
  InverseMatrix.SetIdentity();
  Matrix r;
  r.SetIdentity();
  // Local x, y, z: side, pointing, vertical, each with its scale.
  r.SetRow(0, axisSide * effectiveScale.x);
  r.SetRow(1, axisPointsTo * effectiveScale.y);
  r.SetRow(2, axisVertical * effectiveScale.z);
  // Row 3 so that r carries the pivot to the origin.
  r.SetRow(3, (-pivot) * r);
  ObjectMatrix *= r;
  // The transpose, not an inverse: the axis marker reads its tips through
  // it, and Translate below brings in the translation's inverse.
  InverseMatrix = ObjectMatrix.Transpose();
  // The host's own translation (not the editor override, which would
  // re-evaluate): the pivot lands on `position`.
  HostTranslate(position, nullptr, nullptr);
}
