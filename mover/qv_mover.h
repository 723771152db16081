// SPDX-License-Identifier: Apache-2.0
// QV_Mover: the object position controller, a preview object that places and aims another.
//
// The mover refers to up to four scene objects ("Object", "Points to",
// "Vertical above", "Position relative to"). At every evaluation it turns
// three offsets into world points through the matching references, builds a
// right-handed frame from them, places its own preview object there (pivot,
// scale) and drives "Object": a camera is placed and aimed, anything else
// gets the mover's two matrices. Each offset can also be edited as
// longitude, latitude and height over the planet; the mover keeps the two
// forms of each group in step.
//
// Frames: the mover's local x axis is axisSide, y axisPointsTo, z
// axisVertical, each scaled by the matching component of effectiveScale.
// Longitude and latitude are in degrees (longitude 0 along +y, growing
// towards +x; latitude from the x-y plane), heights and offsets in scene
// units (metres).
//
// The host base owns the parameters, the reference arrays and the layout;
// the mover owns only its mirrors, cached references and last results
// (MoverState). The parameters are listed once, in mover_table.h.
// Source files: qv_mover.cc (construction, identity, persistence, parameter
// sets), mover_placement.cc (Update), planet_coordinates.cc, mover_editing.cc
// (editor operations and pair queries), axis_marker.cc (the overlays).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "host/mojo/host_types.h"
#include "host/mojoutil/matrix.h"
#include "host/mojoutil/vec3d.h"
#include "mover/mover_state.h"
#include "mover/mover_table.h"
#include "plug/plug_object.h"
#include "plug/reference_memo.h"

class Camera;
class Object;

namespace qv::mover {
struct Group;
}

class QV_Mover : public QV_PlugObject, private qv::mover::MoverState {
 public:
  // Indices into the parameter list (the table's, mover_table.h).
  static constexpr int kPointsToOppositeParam =
      qv::mover::ParamIndex(qv::mover::kPointsToGroup, "Opposite?");
  static constexpr int kPointsToOffsetParam =
      qv::mover::ParamIndex(qv::mover::kPointsToGroup, "Offset");
  static constexpr int kVerticalOppositeParam =
      qv::mover::ParamIndex(qv::mover::kVerticalGroup, "Opposite?");
  static constexpr int kVerticalOffsetParam =
      qv::mover::ParamIndex(qv::mover::kVerticalGroup, "Offset");
  static constexpr int kZeroOffsetParam =
      qv::mover::ParamIndex(qv::mover::kRelativeGroup, "Zero Offset!");
  static constexpr int kRelativeOffsetParam =
      qv::mover::ParamIndex(qv::mover::kRelativeGroup, "Offset");
  static constexpr int kVerticalIsPrimaryParam =
      qv::mover::ParamIndex(qv::mover::kVerticalGroup, "Is Primary Direction?");
  static constexpr int kPivotParam = qv::mover::ParamIndex(qv::mover::kObjectGroup, "Pivot");
  static constexpr int kRelativeSeaLevelParam =
      qv::mover::ParamIndex(qv::mover::kRelativeGroup, "Use Sea Level?");
  static constexpr int kScaleParam = qv::mover::ParamIndex(qv::mover::kObjectGroup, "Scale");
  static constexpr int kVerticalSeaLevelParam =
      qv::mover::ParamIndex(qv::mover::kVerticalGroup, "Use Sea Level?");
  static constexpr int kPointsToSeaLevelParam =
      qv::mover::ParamIndex(qv::mover::kPointsToGroup, "Use Sea Level?");
  static constexpr int kRelativeLongLatHeightParam =
      qv::mover::ParamIndex(qv::mover::kRelativeGroup, "Long / Lat / Height");
  static constexpr int kVerticalLongLatHeightParam =
      qv::mover::ParamIndex(qv::mover::kVerticalGroup, "Long / Lat / Height");
  static constexpr int kPointsToLongLatHeightParam =
      qv::mover::ParamIndex(qv::mover::kPointsToGroup, "Long / Lat / Height");
  static constexpr int kParamCount = qv::mover::kParamCount;
  // Indices into ObjectRefs.
  static constexpr int kObjectRef = qv::mover::kObjectGroup;
  static constexpr int kPointsToRef = qv::mover::kPointsToGroup;
  static constexpr int kVerticalRef = qv::mover::kVerticalGroup;
  static constexpr int kRelativeRef = qv::mover::kRelativeGroup;
  static constexpr int kRefCount = qv::mover::kGroupCount;

  // Builds the references, the parameters of the table and the layout
  // and hands them to the host base; registers on the core's optional scene
  // object when there is one. Throws only what an allocation or a host call
  // throws; what was built is then destroyed again.
  QV_Mover();
  // Drops the cached references; everything else belongs to the host base.
  ~QV_Mover() override;

  uint32_t GetPlugId() override;       // 0
  int GetPlugType() override;          // 2
  std::string GetTypeName() override;  // 3
  // The host base's load; a record it took makes the mover loading (and
  // recordLoading_) until PostLoad. Passes on the host base's result.
  int Load(MojoInputStream& in) override;  // 6
  // ParamObj::PostLoad(loaded), then: every "Long / Lat / Height" rewritten
  // from its "Offset", dependencies on the core's scene objects, a full
  // Update, loading = false. Returns ParamObj::PostLoad's result.
  // (recordLoading_ ends with it.)
  int PostLoad(TList<Plugged*>* loaded) override;  // 8
  // The placement (mover_placement.cc). change: a parameter index 0..14,
  // kUpdateEverything, kUpdateEditorMove (after an editor transform),
  // kUpdateQuiet (notifies only when something changed); any other code
  // takes nothing in. Allocates nothing of its own; never writes a driven
  // parameter (except as noted for SetPosition).
  void Update(int change, FunContext* ctx) override;  // 15
  // The host's own, then the slot is looked at afresh at the next
  // evaluation: whatever the host sets it to is live, even an object made
  // at the address of one that went away. An object the slot held before
  // counts as another one when its serial differs, at the same address too.
  int SetSubPlug(int index, Plugged* plug) override;  // 20
  // A kDependReset from an object that the mover has cached (one of
  // "Points to", "Vertical above", "Position relative to", the objects it
  // depends on; the message comes while the object still exists, just
  // before it goes) drops it as an evaluation drops a cleared reference:
  // "Position relative to" keeps the world position and has its offset
  // rewritten. The slot that still holds the object's address counts as
  // unset from then on, until the host sets the slot (SetSubPlug) again; the
  // gone object is never looked at again. Then the host's own handling.
  void HandleDependsOnMessage(DependMessage msg, void* object, FunContext* ctx) override;  // 28
  // Appends (25,0), (2,0), (5,0), (3,0), (4,0), (6,0); the list is not
  // cleared and `index` is ignored.
  void ListAcceptedPlugs(int index, TList<PlugPair>& accepted) override;  // 22
  // Passes `value` to ParameterLoaded of the parameters of set 1 (0..9,
  // set >= 1) and those set 2 adds (10..14, set >= 2). Set 1 is upgraded
  // (parameters 10..14 filled in; a geographic "Offset" of Position relative
  // to converted to a point when constant, its keys made the keys of the
  // group's "Long / Lat / Height" when animated, so that the path between
  // them keeps its height, and a driver of it handed to that triple, since
  // what it supplies is longitude, latitude and height) and answers 1; sets
  // 2..4 answer 1; anything else 0.
  int ParameterSetLoaded(int set, HostValue value) override;  // 31
  // The table's set sizes: 10 for set 1, 15 for set 2, -1 for any other.
  int ParameterSetSize(int set) override;  // 32
  // The host's scale, then `s` becomes baseScale (the factor relative to
  // the start of the gesture) and Update(kUpdateEditorMove).
  void Scale(Vec3d s, Matrix* before, Matrix* after) override;  // 46
  // The host's end of gesture; scale = effectiveScale, baseScale = (1,1,1),
  // then Update(kUpdateEditorMove).
  void TransformEnd() override;  // 49
  // The axis marker in the current OpenGL context, unless the core's
  // SuppressOverlay is non-zero. ShadeOverlay first switches lighting off
  // and leaves it off. Both leave the colour blue.
  void WireOverlay(DrawingContext* dc) override;   // 56
  void ShadeOverlay(DrawingContext* dc) override;  // 57
  // p becomes the "Offset" of Position relative to (written even when that
  // parameter is driven), then Update(kUpdateEverything, ctx) and RefreshAppearance.
  // Returns 1.
  int SetPosition(Vec3d p, FunContext* ctx) override;  // 63
  // Forwarded to the driven "Object" when it is a PreviewObject: its
  // result, with *second replaced by *second - *first when non-zero.
  // Without one: 0, vectors untouched. A query that comes back to this
  // mover while it forwards one ("Object" references in a loop: a mover
  // driving itself, or movers driving each other) is answered as without
  // one, so the loop ends.
  int QueryVectorPair(int what, Vec3d* first, Vec3d* second) override;  // 80
  // The driven PreviewObject's pair, or two zero vectors without one (or
  // when the query comes back round a loop, as above).
  VectorPair GetVectorPair(int what) override;  // 81

  // What the last evaluation left: mirrors, world points, axes, scales and
  // cached references (mover_state.h). Read-only.
  QV_STATE_VIEW const qv::mover::MoverState& State() const { return *this; }

  // Cartesian offset to (longitude deg, latitude deg, height). Height is
  // the distance from the frame origin when a "Position relative to"
  // reference is cached, else the height above `surface` (the sea, or the
  // ground in the direction of `offset`). Offsets with squared
  // length <= 1e-10 count as the frame origin: longitude 0, latitude 0 and
  // the origin's height, that is (0, 0, 0) from the frame origin and
  // (0, 0, minus the surface radius) over the sea or the ground.
  Vec3d ToLongLatHeight(const Vec3d& offset, qv::mover::HeightSurface surface) const;
  // The inverse: (longitude deg, latitude deg, height) to a cartesian
  // offset, with the same three height meanings; inverse to
  // ToLongLatHeight up to rounding for every point, whatever the relief.
  // Every triple is a point: (0, 0, 0) over the sea is the sea surface at
  // longitude 0, latitude 0, not the planet centre.
  Vec3d FromLongLatHeight(const Vec3d& longLatHeight, qv::mover::HeightSurface surface) const;

 private:
  // What one intake reads once and shares between its parameters: the two
  // times parameters are read at (the context's, for vector parameters, and
  // the core's current time, for the integer ones; neither moves during an
  // evaluation) and whether the planet has been compared with planetSeen_
  // in this evaluation (it cannot change during one either).
  struct Intake {
    double contextTime = 0.0;
    double currentTime = 0.0;
    bool planetChecked = false;
  };
  void TakeInParameter(int index, int change, FunContext* ctx, Intake& intake, bool& changed);
  // Every parameter in the full intake's order.
  template <std::size_t... I>
  void TakeInEverything(std::index_sequence<I...>, FunContext* ctx, Intake& intake, bool& changed);
  void TakeInEditorMove(FunContext* ctx);
  void UpdateReferences(FunContext* ctx, bool& changed);
  // What HandleDependsOnMessage does with a kDependReset from `gone`.
  void DropGoneObject(const void* gone, FunContext* ctx);
  void BuildFrame();
  void PlaceSelf();
  // PlaceSelf through the host's matrix operations, for non-finite input.
  void PlaceSelfThroughMatrices();
  // The object in reference slot `index` as a host Object (null when unset,
  // not an Object, or gone), and whether it is another object than at the
  // last look.
  qv::plug::ReferenceMemo<Object>::Seen LookAtReference(int index);
  // Writes a vector parameter bracketed by the host's change notification;
  // a driven parameter is left alone.
  void WriteParameter(int index, const Vec3d& value, FunContext* ctx);
  // Writes the group's "Long / Lat / Height" mirror to its parameter, as
  // WriteParameter writes, unless the triple is the master of the pair
  // there: driven, or leading by its keys (qv::mover::TripleLeadsByItsKeys;
  // a write at the current time would add a key to them, taken from the
  // offset that follows them).
  void WriteLongLatHeight(const qv::mover::Group& group, FunContext* ctx);
  // The group's "Long / Lat / Height" mirror derived again from its "Offset"
  // mirror, its height over `surface`, and written to its parameter
  // (WriteLongLatHeight).
  void RewriteLongLatHeight(const qv::mover::Group& group, qv::mover::HeightSurface surface,
                            FunContext* ctx);
  // The surface the "Use Sea Level?" parameter `seaLevelParam` selects now.
  qv::mover::HeightSurface SurfaceOfParam(int seaLevelParam) const;
  void DrawAxisMarker() const;

  // True while a pair query is being forwarded to the driven object.
  bool forwardingPairQuery_ = false;
  // True from a Load that took a record until the PostLoad after it: the
  // loaded "Scale" is not written back while references are resolved. A
  // mover made new writes its scale back from the start, so that an editor
  // scaling before the first PostLoad is kept.
  bool recordLoading_ = false;
  // A cached reference was dropped since the last evaluation (its object
  // went away); the next evaluation counts it as a change.
  bool referenceDropped_ = false;
  // The full intake's offset-to-triple conversion, remembered per group
  // (indexed by refIndex - 1) with what it depends on: the offset bit for
  // bit, the height's surface (sea or ground), whether a "Position relative
  // to" reference is cached, and the planet (planetSeen_). A conversion whose
  // inputs are all as remembered gives the remembered triple.
  struct Conversion {
    bool valid = false;
    qv::mover::HeightSurface surface = qv::mover::HeightSurface::kGround;
    bool relative = false;
    Vec3d offset;
    Vec3d longLatHeight;
  };
  // The planet the remembered conversions were made on; planets with more
  // mountains than fit are never remembered.
  static constexpr int kMaxRememberedMountains = 8;
  struct PlanetSeen {
    bool valid = false;
    double radius = 0.0;
    double seaLevel = 0.0;
    int mountainCount = 0;
    double mountains[kMaxRememberedMountains][4] = {};
  };
  // ToLongLatHeight(offset, surface) for group `group`, remembered. The
  // planet is compared once per intake (PlanetUnchanged forgets every
  // conversion when it changed, so after that check a valid conversion was
  // made on the current planet).
  Vec3d ConvertedOffset(int group, const Vec3d& offset, qv::mover::HeightSurface surface,
                        Intake& intake);
  // Whether planetSeen_ holds the core's planet; takes it in when not (and
  // forgets every conversion).
  bool PlanetUnchanged();
  Conversion conversions_[3];
  PlanetSeen planetSeen_;
  // What the frame in axisSide, axisPointsTo and axisVertical was built
  // from (BuildFrame alone writes them): the direction to the target and
  // the vertical direction (world points minus position, bit for bit) and
  // the three flags. The frame is a function of these alone, so the same
  // inputs give the axes as they are.
  struct FrameKey {
    bool valid = false;
    bool pointsToOpposite = false;
    bool verticalOpposite = false;
    bool verticalIsPrimary = false;
    Vec3d pointing;
    Vec3d vertical;
  };
  FrameKey frameKey_;
  // Each reference slot's object as last looked at (by address and host
  // serial), as a host Object.
  qv::plug::ReferenceMemo<Object> references_[kRefCount];
};

namespace qv::mover {

// The state of `mover`, which must be a QV_Mover (made by the module's
// factory), read through the host's type: for code outside the module,
// which has the host's type information but not the mover's.
QV_STATE_VIEW inline const MoverState& StateOf(const PreviewObject& mover) {
  return static_cast<const QV_Mover&>(mover).State();
}

}  // namespace qv::mover
