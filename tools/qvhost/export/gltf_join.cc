// SPDX-License-Identifier: Apache-2.0
// Joining scene.gltf + scene.bin: the parts' tracks into the whole's places, then the tail (meshes
// and JSON) as a run writes it.
//
// The whole's buffer holds, from byte 0 and as TrackWriter packs them, the
// times, each object's translation and rotation, then the scale of each
// object that some part keeps one of; every track is the parts' samples
// one part after another. Two things of a part's samples are not the
// whole's (gltf_part.h): per object, its rotations may be the whole's
// negated (found at its first finite sample, with the rule the writer
// uses), and its samples before the first finite one repeat the identity
// where the whole repeats the last finite sample of an earlier part. The
// first part's samples are the whole's as they are.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/mojo/core.h"
#include "tools/qvhost/export/gltf_export.h"
#include "tools/qvhost/export/gltf_part.h"
#include "tools/qvhost/export/part_join.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/files/input_file.h"

namespace qv::qvhost {

namespace {

// Samples are negated or repeated through a buffer of this many bytes.
constexpr std::size_t kBufferBytes = 1u << 20;

struct GltfPart {
  GltfPartRecord record;
  InputFile bin;
};

JoinStatus OpenPart(const PartView& part, GltfPart* out, std::string* error) {
  if (!GltfRecordFromJson(*part.Record, &out->record, error)) {
    *error = fmt::format("{:?}: part.json: {}", part.Directory, *error);
    return JoinStatus::kRefused;
  }
  const GltfPartRecord& r = out->record;
  if (r.First != part.First || r.Last != part.Last) {
    *error = fmt::format("{:?}: scene.gltf holds frames {}-{}, the part {}-{}", part.Directory,
                         r.First, r.Last, part.First, part.Last);
    return JoinStatus::kRefused;
  }
  switch (out->bin.Open(part.Directory + "/scene.bin", error)) {
    case InputFile::Status::kOk:
      break;
    case InputFile::Status::kFailed:
      return JoinStatus::kFailed;
    default:
      return JoinStatus::kRefused;
  }
  // Every track and curve the record names lies inside the buffer.
  const auto frames = static_cast<std::uint64_t>(r.Last - r.First + 1);
  bool inside = r.TracksEnd <= out->bin.Size() && r.TimesOffset + 4 * frames <= r.TracksEnd;
  for (const GltfObjectRecord& o : r.Objects) {
    inside = inside && o.TranslationOffset + 12 * frames <= r.TracksEnd &&
             o.RotationOffset + 16 * frames <= r.TracksEnd &&
             (!o.ScaleOffset || *o.ScaleOffset + 12 * frames <= r.TracksEnd) &&
             o.LeadingRepeats >= 0 && static_cast<std::uint64_t>(o.LeadingRepeats) <= frames &&
             (o.Mesh != GltfObjectMesh::kCurve ||
              o.CurvePointsOffset + 12 * o.CurvePoints <= out->bin.Size());
  }
  if (!inside) {
    *error =
        fmt::format("{:?}: scene.bin does not hold what part.json says it does", part.Directory);
    return JoinStatus::kRefused;
  }
  return JoinStatus::kDone;
}

bool SamePlanet(const GltfPartRecord& a, const GltfPartRecord& b) {
  if (a.PlanetRadiusMetres != b.PlanetRadiusMetres || a.SeaLevelMetres != b.SeaLevelMetres ||
      a.Mountains.size() != b.Mountains.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Mountains.size(); ++i) {
    const Mountain& m = a.Mountains[i];
    const Mountain& n = b.Mountains[i];
    if (m.LongitudeDegrees != n.LongitudeDegrees || m.LatitudeDegrees != n.LatitudeDegrees ||
        m.HeightMetres != n.HeightMetres || m.WidthDegrees != n.WidthDegrees) {
      return false;
    }
  }
  return true;
}

// Whether two parts' glTF are of one whole: the same time base, rate,
// image shape, local origin, planet and objects.
bool SameWhole(const GltfPartRecord& a, const GltfPartRecord& b) {
  if (a.TimeBase != b.TimeBase || a.FrameRate != b.FrameRate || a.AspectRatio != b.AspectRatio ||
      a.Origin != b.Origin || !SamePlanet(a, b) || a.Objects.size() != b.Objects.size()) {
    return false;
  }
  for (std::size_t o = 0; o < a.Objects.size(); ++o) {
    if (a.Objects[o].Name != b.Objects[o].Name || a.Objects[o].IsCamera != b.Objects[o].IsCamera) {
      return false;
    }
  }
  return true;
}

JoinStatus CheckGltf(const std::vector<PartView>& parts, std::string* error) {
  GltfPart first;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    GltfPart part;
    if (JoinStatus s = OpenPart(parts[p], p == 0 ? &first : &part, error); s != JoinStatus::kDone) {
      return s;
    }
    if (p > 0 && !SameWhole(first.record, part.record)) {
      *error = fmt::format(
          "{:?}: scene.gltf is not of the same whole as {:?} (its objects, local origin, planet, "
          "times or image shape differ)",
          parts[p].Directory, parts[0].Directory);
      return JoinStatus::kRefused;
    }
  }
  return JoinStatus::kDone;
}

std::uint64_t GltfBytes(const std::vector<PartView>& parts) {
  std::uint64_t bytes = 0;
  for (const PartView& part : parts) {
    GltfPart p;
    std::string ignored;
    if (OpenPart(part, &p, &ignored) == JoinStatus::kDone) bytes += p.record.TracksEnd;
  }
  return bytes;
}

// The whole's tracks as TrackWriter packs them from byte 0.
struct WholeLayout {
  std::uint64_t times = 0;
  std::vector<std::uint64_t> translation, rotation;
  std::vector<std::optional<std::uint64_t>> scale;
  std::uint64_t end = 0;
};

WholeLayout LayOut(const std::vector<bool>& scaleKept, std::uint64_t frames) {
  WholeLayout w;
  std::uint64_t at = 0;
  w.times = at;
  at += 4 * frames;
  for (std::size_t o = 0; o < scaleKept.size(); ++o) {
    w.translation.push_back(at);
    at += 12 * frames;
    w.rotation.push_back(at);
    at += 16 * frames;
  }
  for (bool kept : scaleKept) {
    w.scale.emplace_back();
    if (!kept) continue;
    w.scale.back() = at;
    at += 12 * frames;
  }
  w.end = at;
  return w;
}

// Writes `count` samples of `components` floats at `to`, each `sample`.
bool Repeat(OutputFile& out, std::uint64_t to, const float* sample, int components,
            std::uint64_t count, std::vector<float>& buffer, std::string* error) {
  const std::size_t perBuffer = kBufferBytes / (4 * static_cast<std::size_t>(components));
  buffer.resize(perBuffer * static_cast<std::size_t>(components));
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = sample[i % components];
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min<std::uint64_t>(perBuffer, count - done);
    if (!out.WriteAt(to + done * 4 * components, buffer.data(), n * 4 * components, error)) {
      return false;
    }
    done += n;
  }
  return true;
}

// Copies `bytes` of floats with every sign flipped (a rotation track negated).
bool CopyNegated(const InputFile& in, std::uint64_t from, OutputFile& out, std::uint64_t to,
                 std::uint64_t bytes, std::vector<float>& buffer, std::string* error) {
  buffer.resize(kBufferBytes / 4);
  for (std::uint64_t done = 0; done < bytes;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, bytes - done));
    if (!in.ReadAt(from + done, buffer.data(), n, error)) return false;
    for (std::size_t i = 0; i < n / 4; ++i) buffer[i] = -buffer[i];
    if (!out.WriteAt(to + done, buffer.data(), n, error)) return false;
    done += n;
  }
  return true;
}

// What the whole shows of an object after the samples so far: its last
// finite sample as the whole writes it (the identity before any).
struct Carry {
  Trs last;
};

JoinStatus Copy(CopyStatus status) {
  return status == CopyStatus::kDone     ? JoinStatus::kDone
         : status == CopyStatus::kFailed ? JoinStatus::kFailed
                                         : JoinStatus::kStopped;
}

// Part `p`'s samples of every track into the whole's places.
JoinStatus JoinTracks(const GltfPart& part, bool firstPart, std::int64_t wholeFirst,
                      const WholeLayout& whole, OutputFile& out, std::vector<Carry>& carry,
                      std::vector<float>& buffer, std::string* error) {
  const GltfPartRecord& r = part.record;
  const auto frames = static_cast<std::uint64_t>(r.Last - r.First + 1);
  const auto at = static_cast<std::uint64_t>(r.First - wholeFirst);  // the part's first sample
  if (JoinStatus s =
          Copy(CopyRange(part.bin, r.TimesOffset, out, whole.times + 4 * at, 4 * frames, error));
      s != JoinStatus::kDone) {
    return s;
  }
  for (std::size_t o = 0; o < r.Objects.size(); ++o) {
    const GltfObjectRecord& object = r.Objects[o];
    Trs& last = carry[o].last;
    // The first part is the whole's as it stands; a later one's leading
    // non-finite samples repeat the whole's last finite sample, and its
    // rotations are negated when the whole's chain flips its first finite one.
    const auto repeats = firstPart ? 0 : static_cast<std::uint64_t>(object.LeadingRepeats);
    const bool anyFinite = static_cast<std::uint64_t>(object.LeadingRepeats) < frames;
    const bool negated =
        !firstPart && anyFinite && FlipsToward(last.Rotation, object.FirstFiniteRotation);
    const std::uint64_t rest = frames - repeats;
    // Translation.
    if (JoinStatus s =
            Copy(CopyRange(part.bin, object.TranslationOffset + 12 * repeats, out,
                           whole.translation[o] + 12 * (at + repeats), 12 * rest, error));
        s != JoinStatus::kDone) {
      return s;
    }
    // Rotation.
    const std::uint64_t rotationFrom = object.RotationOffset + 16 * repeats;
    const std::uint64_t rotationTo = whole.rotation[o] + 16 * (at + repeats);
    if (negated) {
      if (!CopyNegated(part.bin, rotationFrom, out, rotationTo, 16 * rest, buffer, error)) {
        return JoinStatus::kFailed;
      }
    } else if (JoinStatus s =
                   Copy(CopyRange(part.bin, rotationFrom, out, rotationTo, 16 * rest, error));
               s != JoinStatus::kDone) {
      return s;
    }
    // Scale, when the whole keeps it: the part's, or 1 where it kept none.
    if (whole.scale[o]) {
      const std::uint64_t scaleTo = *whole.scale[o] + 12 * (at + repeats);
      if (object.ScaleOffset) {
        if (JoinStatus s = Copy(CopyRange(part.bin, *object.ScaleOffset + 12 * repeats, out,
                                          scaleTo, 12 * rest, error));
            s != JoinStatus::kDone) {
          return s;
        }
      } else {
        const float one[3] = {1, 1, 1};
        if (!Repeat(out, scaleTo, one, 3, rest, buffer, error)) return JoinStatus::kFailed;
      }
    }
    // The leading repeats, as the whole writes them.
    if (repeats > 0) {
      const float t[3] = {static_cast<float>(last.Translation.x),
                          static_cast<float>(last.Translation.y),
                          static_cast<float>(last.Translation.z)};
      float q[4];
      for (std::size_t i = 0; i < 4; ++i) q[i] = static_cast<float>(last.Rotation[i]);
      const float c[3] = {static_cast<float>(last.Scale.x), static_cast<float>(last.Scale.y),
                          static_cast<float>(last.Scale.z)};
      if (!Repeat(out, whole.translation[o] + 12 * at, t, 3, repeats, buffer, error) ||
          !Repeat(out, whole.rotation[o] + 16 * at, q, 4, repeats, buffer, error) ||
          (whole.scale[o] &&
           !Repeat(out, *whole.scale[o] + 12 * at, c, 3, repeats, buffer, error))) {
        return JoinStatus::kFailed;
      }
    }
    // The whole's last finite sample after this part.
    if (anyFinite) {
      last = object.Last;
      if (negated) {
        for (double& v : last.Rotation) v = -v;
      }
    }
  }
  return JoinStatus::kDone;
}

JoinStatus JoinGltf(const std::vector<PartView>& views, const std::string& directory,
                    JoinSteps& steps, std::string* error) {
  std::vector<std::unique_ptr<GltfPart>> parts;
  for (const PartView& view : views) {
    parts.push_back(std::make_unique<GltfPart>());
    if (JoinStatus s = OpenPart(view, parts.back().get(), error); s != JoinStatus::kDone) return s;
  }
  const GltfPartRecord& head = parts.front()->record;
  const GltfPartRecord& tail = parts.back()->record;
  const std::size_t objects = head.Objects.size();
  const auto frames = static_cast<std::uint64_t>(tail.Last - head.First + 1);

  // 1. The whole's layout: a scale track where any part keeps one.
  std::vector<bool> scaleKept(objects, false);
  double farthest = 0.0;
  for (const auto& part : parts) {
    for (std::size_t o = 0; o < objects; ++o) {
      if (part->record.Objects[o].ScaleUsed) scaleKept[o] = true;
    }
    farthest = std::max(farthest, part->record.FarthestMetres);
  }
  const WholeLayout whole = LayOut(scaleKept, frames);

  // 2. The tracks, part after part.
  OutputFile bin;
  OutputFile gltf;
  if (!bin.Create(directory + "/scene.bin", error) ||
      !gltf.Create(directory + "/scene.gltf", error)) {
    return JoinStatus::kFailed;
  }
  std::vector<Carry> carry(objects);
  std::vector<float> buffer;
  std::uint64_t taken = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (steps.Stop()) return JoinStatus::kStopped;
    if (JoinStatus s = JoinTracks(*parts[p], p == 0, head.First, whole, bin, carry, buffer, error);
        s != JoinStatus::kDone) {
      return s;
    }
    taken += parts[p]->record.TracksEnd;
    steps.Progress(taken);
  }

  // 3. The tail as a run writes it: the nodes and lenses of the first
  // frame, the meshes and curve lengths of the last, the extent of all.
  GltfTail t;
  t.Range = {.TimeBase = head.TimeBase,
             .First = head.First,
             .Last = tail.Last,
             .Step = 1,
             .FrameRate = head.FrameRate,
             .AspectRatio = head.AspectRatio,
             .Origin = head.Origin};
  t.ExtentMetres = farthest;
  t.PlanetRadiusMetres = head.PlanetRadiusMetres;
  t.TimesOffset = whole.times;
  t.TracksEnd = whole.end;
  for (std::size_t o = 0; o < objects; ++o) {
    const GltfObjectRecord& first = head.Objects[o];
    const GltfObjectRecord& last = tail.Objects[o];
    GltfTailObject object;
    object.Name = first.Name;
    object.IsCamera = first.IsCamera;
    object.First = first.First;
    object.FieldOfViewDegrees = first.FieldOfViewDegrees;
    object.TranslationOffset = whole.translation[o];
    object.RotationOffset = whole.rotation[o];
    object.ScaleOffset = whole.scale[o];
    object.Mesh = last.Mesh;
    if (last.Mesh == GltfObjectMesh::kCurve) {
      object.CurvePoints.resize(3 * last.CurvePoints);
      if (!parts.back()->bin.ReadAt(last.CurvePointsOffset, object.CurvePoints.data(),
                                    4 * object.CurvePoints.size(), error)) {
        return JoinStatus::kFailed;
      }
    }
    if (last.CurveLengthMetres) t.ExtentMetres = std::max(t.ExtentMetres, *last.CurveLengthMetres);
    t.Objects.push_back(std::move(object));
  }
  // The ground is drawn at the host core's heights: the parts' planet.
  globalCore->SetPlanet(head.PlanetRadiusMetres, head.SeaLevelMetres, head.Mountains);
  std::vector<std::uint64_t> curvePointOffsets;
  switch (WriteGltfTail(t, bin, gltf, &curvePointOffsets, error)) {
    case GltfStatus::kDone:
      break;
    case GltfStatus::kRefused:
      return JoinStatus::kRefused;
    case GltfStatus::kFailed:
      return JoinStatus::kFailed;
  }
  return FinishTogether({&bin, &gltf}, error) ? JoinStatus::kDone : JoinStatus::kFailed;
}

}  // namespace

const OutputJoin kGltfJoin = {"scene.gltf", CheckGltf, GltfBytes, JoinGltf};

}  // namespace qv::qvhost
