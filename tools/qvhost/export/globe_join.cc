// SPDX-License-Identifier: Apache-2.0
// Joining scene.czml and tour.kml: the whole's layout from its own writer, every part's slots
// copied into the whole's places, and the few slots a part writes otherwise than the whole put
// right.
//
// Both documents are fixed texts and regions of one slot per frame (slotted_text.h), a
// slot's entry padded with spaces to its line break. A part's slots are the whole's but
//  - in scene.czml, the first slot of each region opens with a space where the whole's has
//    the comma that follows a sample; and a part's orientations are the whole's or the
//    whole's negated per object (the chain of signs starts afresh; geo::NearerSign is odd
//    in the previous sample), found at its first finite sample;
//  - in both, the samples before a part's first finite one stand at the planet centre
//    where the whole repeats its last finite sample: the whole's slot before them gives
//    the numbers, the part's own slot the time.
// The fixed texts of scene.czml name the frames' interval, so the whole's are laid out by
// a CzmlWriter of the whole range; tour.kml's are the same for any range, laid out alike.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "tools/qvhost/export/czml_export.h"
#include "tools/qvhost/export/kml_export.h"
#include "tools/qvhost/export/part_join.h"
#include "tools/qvhost/export/slotted_text.h"
#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/files/input_file.h"

namespace qv::qvhost {

using nlohmann::json;

nlohmann::json GlobeRecordJson(const GeoRun& run, const std::vector<TrackedObject>& objects,
                               const std::vector<std::int64_t>& leadingRepeats,
                               const SlottedText& layout) {
  json list = json::array();
  for (std::size_t o = 0; o < objects.size(); ++o) {
    list.push_back({{"name", objects[o].Name},
                    {"type", objects[o].TypeName},
                    {"camera", objects[o].IsCamera},
                    {"leadingRepeats", leadingRepeats[o]}});
  }
  json regions = json::array();
  for (int r = 0; r < layout.Regions(); ++r) {
    regions.push_back(json::array({layout.RegionOffset(r), layout.RegionSlotBytes(r)}));
  }
  return {
      {"sceneName", run.SceneName}, {"epoch", json::array({run.Epoch.Seconds, run.Epoch.Fraction})},
      {"frameRate", run.FrameRate}, {"first", run.First},
      {"last", run.Last},           {"seaRadiusMetres", run.SeaRadiusMetres},
      {"objects", std::move(list)}, {"regions", std::move(regions)}};
}

namespace {

enum class Globe { kCzml, kKml };

struct Region {
  std::uint64_t offset = 0;
  std::size_t slotBytes = 0;
};

struct GlobePart {
  GeoRun run;
  std::vector<TrackedObject> objects;
  std::vector<std::int64_t> leading;
  std::vector<Region> regions;
  InputFile file;
};

// The record read back; false when it is not one qvhost wrote.
bool ReadRecord(const json& j, GlobePart* part) {
  try {
    part->run.SceneName = j.at("sceneName").get<std::string>();
    part->run.Epoch = {j.at("epoch").at(0).get<std::int64_t>(), j.at("epoch").at(1).get<double>()};
    part->run.FrameRate = j.at("frameRate").get<double>();
    part->run.First = j.at("first").get<std::int64_t>();
    part->run.Last = j.at("last").get<std::int64_t>();
    part->run.SeaRadiusMetres = j.at("seaRadiusMetres").get<double>();
    for (const json& o : j.at("objects")) {
      TrackedObject t;
      t.Name = o.at("name").get<std::string>();
      t.TypeName = o.at("type").get<std::string>();
      t.IsCamera = o.at("camera").get<bool>();
      part->objects.push_back(std::move(t));
      part->leading.push_back(o.at("leadingRepeats").get<std::int64_t>());
    }
    for (const json& r : j.at("regions")) {
      part->regions.push_back({r.at(0).get<std::uint64_t>(), r.at(1).get<std::size_t>()});
    }
  } catch (const json::exception&) {
    return false;
  }
  return part->run.First <= part->run.Last && part->run.FrameRate > 0.0;
}

const char* FileOf(Globe globe) { return globe == Globe::kCzml ? "scene.czml" : "tour.kml"; }

JoinStatus OpenPart(Globe globe, const PartView& view, GlobePart* part, std::string* error) {
  if (!ReadRecord(*view.Record, part) || part->run.First != view.First ||
      part->run.Last != view.Last) {
    *error = fmt::format("{:?}: part.json's record of {} is not qvhost's", view.Directory,
                         FileOf(globe));
    return JoinStatus::kRefused;
  }
  switch (part->file.Open(view.Directory + "/" + FileOf(globe), error)) {
    case InputFile::Status::kOk:
      break;
    case InputFile::Status::kFailed:
      return JoinStatus::kFailed;
    default:
      return JoinStatus::kRefused;
  }
  const auto frames = static_cast<std::uint64_t>(part->run.Frames());
  for (const Region& r : part->regions) {
    if (r.slotBytes < 2 || r.offset + r.slotBytes * frames > part->file.Size()) {
      *error = fmt::format("{:?}: {} does not hold what part.json says it does", view.Directory,
                           FileOf(globe));
      return JoinStatus::kRefused;
    }
  }
  for (std::int64_t k : part->leading) {
    if (k < 0 || k > part->run.Frames()) {
      *error = fmt::format("{:?}: part.json's record of {} is not qvhost's", view.Directory,
                           FileOf(globe));
      return JoinStatus::kRefused;
    }
  }
  return JoinStatus::kDone;
}

bool SameWhole(const GlobePart& a, const GlobePart& b) {
  if (a.run.SceneName != b.run.SceneName || a.run.Epoch.Seconds != b.run.Epoch.Seconds ||
      a.run.Epoch.Fraction != b.run.Epoch.Fraction || a.run.FrameRate != b.run.FrameRate ||
      a.run.SeaRadiusMetres != b.run.SeaRadiusMetres || a.objects.size() != b.objects.size() ||
      a.regions.size() != b.regions.size()) {
    return false;
  }
  for (std::size_t o = 0; o < a.objects.size(); ++o) {
    if (a.objects[o].Name != b.objects[o].Name || a.objects[o].TypeName != b.objects[o].TypeName ||
        a.objects[o].IsCamera != b.objects[o].IsCamera) {
      return false;
    }
  }
  for (std::size_t r = 0; r < a.regions.size(); ++r) {
    if (a.regions[r].slotBytes != b.regions[r].slotBytes) return false;
  }
  return true;
}

JoinStatus Check(Globe globe, const std::vector<PartView>& views, std::string* error) {
  GlobePart first;
  for (std::size_t p = 0; p < views.size(); ++p) {
    GlobePart part;
    GlobePart& it = p == 0 ? first : part;
    if (JoinStatus s = OpenPart(globe, views[p], &it, error); s != JoinStatus::kDone) return s;
    if (p > 0 && !SameWhole(first, part)) {
      *error = fmt::format("{:?}: {} is not of the same whole as {:?}'s", views[p].Directory,
                           FileOf(globe), views[0].Directory);
      return JoinStatus::kRefused;
    }
  }
  return JoinStatus::kDone;
}

std::uint64_t Bytes(Globe globe, const std::vector<PartView>& views) {
  std::uint64_t bytes = 0;
  for (const PartView& view : views) {
    GlobePart part;
    std::string ignored;
    if (OpenPart(globe, view, &part, &ignored) == JoinStatus::kDone) bytes += part.file.Size();
  }
  return bytes;
}

// A slot's entry: its bytes without the padding and the line break.
std::string Entry(const std::string& slot) {
  std::size_t end = slot.size() - 1;
  while (end > 0 && slot[end - 1] == ' ') --end;
  return slot.substr(0, end);
}

// `entry` padded to a slot of `slotBytes`.
std::string Slot(std::string entry, std::size_t slotBytes) {
  entry.resize(slotBytes - 1, ' ');
  entry += '\n';
  return entry;
}

// The joined file and its regions, with reading and writing of slots in it.
class Whole {
 public:
  Whole(OutputFile& out, const SlottedText& layout) : out_(out) {
    for (int r = 0; r < layout.Regions(); ++r) {
      regions_.push_back({layout.RegionOffset(r), layout.RegionSlotBytes(r)});
    }
  }
  const std::vector<Region>& Regions() const { return regions_; }
  std::uint64_t At(int region, std::uint64_t slot) const {
    const Region& r = regions_[static_cast<std::size_t>(region)];
    return r.offset + slot * r.slotBytes;
  }
  bool Read(int region, std::uint64_t slot, std::string* bytes, std::string* error) {
    bytes->resize(regions_[static_cast<std::size_t>(region)].slotBytes);
    return out_.ReadAt(At(region, slot), bytes->data(), bytes->size(), error);
  }
  bool Write(int region, std::uint64_t slot, const std::string& bytes, std::string* error) {
    return out_.WriteAt(At(region, slot), bytes.data(), bytes.size(), error);
  }
  // Slots one after another from `slot` on, `bytes` of them.
  bool ReadSlots(int region, std::uint64_t slot, char* data, std::size_t bytes,
                 std::string* error) {
    return out_.ReadAt(At(region, slot), data, bytes, error);
  }
  bool WriteSlots(int region, std::uint64_t slot, const char* data, std::size_t bytes,
                  std::string* error) {
    return out_.WriteAt(At(region, slot), data, bytes, error);
  }

 private:
  OutputFile& out_;
  std::vector<Region> regions_;
};

// The numbers of a CZML slot's entry after its separator and time.
std::vector<double> CzmlNumbers(const std::string& entry) {
  std::vector<double> numbers;
  std::size_t at = entry.find(',', 1);
  while (at != std::string::npos) {
    const std::size_t end = entry.find(',', at + 1);
    const std::string_view text(entry.data() + at + 1,
                                (end == std::string::npos ? entry.size() : end) - at - 1);
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    numbers.push_back(v);
    at = end;
  }
  return numbers;
}

// A CZML slot with the numbers of its entry (after the separator and the time) negated, in
// place: the shortest text of -v is that of v with its sign changed, so each number loses
// or gains a leading '-' and the entry is padded to the slot again. `scratch` holds a slot.
void NegateCzmlSlot(char* slot, std::size_t slotBytes, char* scratch) {
  std::size_t end = slotBytes - 1;  // the entry: without the padding and the line break
  while (end > 0 && slot[end - 1] == ' ') --end;
  const std::size_t room = slotBytes - 1;
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n < room) scratch[n++] = c;
  };
  std::size_t i = 0;
  // The separator and the time, up to the first comma after the separator.
  if (end > 0) put(slot[i++]);
  while (i < end && slot[i] != ',') put(slot[i++]);
  while (i < end) {
    put(slot[i++]);  // the comma
    if (i < end && slot[i] == '-') {
      ++i;
    } else {
      put('-');
    }
    while (i < end && slot[i] != ',') put(slot[i++]);
  }
  std::fill(scratch + n, scratch + room, ' ');
  scratch[room] = '\n';
  std::copy(scratch, scratch + slotBytes, slot);
}

// Negates the numbers of `count` slots of `region` from slot `first` on, a block of slots at
// a time.
bool NegateSlots(Whole& whole, int region, std::uint64_t first, std::uint64_t count,
                 std::string* error) {
  const std::size_t slotBytes = whole.Regions()[static_cast<std::size_t>(region)].slotBytes;
  const std::uint64_t perBlock = std::max<std::uint64_t>(1, (1u << 20) / slotBytes);
  std::string block;
  std::string scratch(slotBytes, ' ');
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min(perBlock, count - done);
    block.resize(static_cast<std::size_t>(n) * slotBytes);
    if (!whole.ReadSlots(region, first + done, block.data(), block.size(), error)) return false;
    for (std::uint64_t k = 0; k < n; ++k) {
      NegateCzmlSlot(block.data() + k * slotBytes, slotBytes, scratch.data());
    }
    if (!whole.WriteSlots(region, first + done, block.data(), block.size(), error)) return false;
    done += n;
  }
  return true;
}

// The slots of part `p` that it writes otherwise than the whole, put right in the whole's
// file, once the part's slots are in place. `at` is the part's first slot in the whole.
bool FixCzml(const GlobePart& part, std::uint64_t at, Whole& whole, std::string* error) {
  std::string slot;
  std::string previous;
  // The separator of a sample that follows another.
  for (int r = 0; r < static_cast<int>(whole.Regions().size()); ++r) {
    if (!whole.Read(r, at, &slot, error)) return false;
    slot[0] = ',';
    if (!whole.Write(r, at, slot, error)) return false;
  }
  const auto frames = static_cast<std::uint64_t>(part.run.Frames());
  for (std::size_t o = 0; o < part.objects.size(); ++o) {
    const int position = static_cast<int>(2 * o);
    const int orientation = position + 1;
    const auto repeats = static_cast<std::uint64_t>(part.leading[o]);
    // Samples before the first finite one: this slot's separator and time, the numbers of
    // the whole's slot before it.
    for (std::uint64_t j = 0; j < repeats; ++j) {
      for (int r : {position, orientation}) {
        if (!whole.Read(r, at + j, &slot, error) || !whole.Read(r, at + j - 1, &previous, error)) {
          return false;
        }
        const std::string entry = Entry(slot);
        const std::string before = Entry(previous);
        const std::string fixed =
            entry.substr(0, entry.find(',', 1)) + before.substr(before.find(',', 1));
        if (!whole.Write(r, at + j, Slot(fixed, slot.size()), error)) return false;
      }
    }
    if (repeats == frames) continue;
    // The first finite orientation against the whole's sample before it.
    if (!whole.Read(orientation, at + repeats, &slot, error) ||
        !whole.Read(orientation, at + repeats - 1, &previous, error)) {
      return false;
    }
    const std::vector<double> q = CzmlNumbers(Entry(slot));
    const std::vector<double> before = CzmlNumbers(Entry(previous));
    if (q.size() != 4 || before.size() != 4) {
      *error = "scene.czml: an orientation slot without four numbers";
      return false;
    }
    const geo::Quaternion stored{q[0], q[1], q[2], q[3]};
    const geo::Quaternion nearer =
        geo::NearerSign(stored, {before[0], before[1], before[2], before[3]});
    if (nearer.X == stored.X && nearer.Y == stored.Y && nearer.Z == stored.Z &&
        nearer.W == stored.W) {
      continue;
    }
    if (!NegateSlots(whole, orientation, at + repeats, frames - repeats, error)) return false;
  }
  return true;
}

bool FixKml(const GlobePart& part, std::uint64_t at, Whole& whole, std::string* error) {
  std::string slot;
  std::string previous;
  // The regions in the order KmlWriter lays them out: each camera's tour, then each
  // object's track (its times, then its coordinates).
  std::vector<int> tour(part.objects.size(), -1);
  int region = 0;
  for (std::size_t o = 0; o < part.objects.size(); ++o) {
    if (part.objects[o].IsCamera) tour[o] = region++;
  }
  for (std::size_t o = 0; o < part.objects.size(); ++o) {
    const int coords = region + 1;
    region += 2;
    for (std::uint64_t j = 0; j < static_cast<std::uint64_t>(part.leading[o]); ++j) {
      // The coordinates are the whole's slot before; a tour's step keeps its time.
      if (!whole.Read(coords, at + j - 1, &previous, error) ||
          !whole.Write(coords, at + j, previous, error)) {
        return false;
      }
      if (tour[o] < 0) continue;
      if (!whole.Read(tour[o], at + j, &slot, error) ||
          !whole.Read(tour[o], at + j - 1, &previous, error)) {
        return false;
      }
      const std::string entry = Entry(slot);
      const std::string before = Entry(previous);
      const std::string fixed =
          entry.substr(0, entry.find("</when>")) + before.substr(before.find("</when>"));
      if (!whole.Write(tour[o], at + j, Slot(fixed, slot.size()), error)) return false;
    }
  }
  return true;
}

JoinStatus Join(Globe globe, const std::vector<PartView>& views, const std::string& directory,
                JoinSteps& steps, std::string* error) {
  std::vector<std::unique_ptr<GlobePart>> parts;
  for (const PartView& view : views) {
    parts.push_back(std::make_unique<GlobePart>());
    if (JoinStatus s = OpenPart(globe, view, parts.back().get(), error); s != JoinStatus::kDone) {
      return s;
    }
  }
  // 1. The whole's fixed texts, laid out by a writer of the whole range.
  GeoRun run = parts.front()->run;
  run.Last = parts.back()->run.Last;
  OutputFile out;
  if (!out.Create(directory + "/" + FileOf(globe), error)) return JoinStatus::kFailed;
  std::unique_ptr<CzmlWriter> czml;
  std::unique_ptr<KmlWriter> kml;
  const SlottedText* layout = nullptr;
  if (globe == Globe::kCzml) {
    czml = std::make_unique<CzmlWriter>(parts.front()->objects, run);
    if (!czml->Begin(out, error)) return JoinStatus::kFailed;
    layout = &czml->Layout();
  } else {
    kml = std::make_unique<KmlWriter>(parts.front()->objects, run);
    if (!kml->Begin(out, error)) return JoinStatus::kFailed;
    layout = &kml->Layout();
  }
  Whole whole(out, *layout);
  if (whole.Regions().size() != parts.front()->regions.size()) {
    *error = fmt::format("{}: the parts' layout is not the whole's", FileOf(globe));
    return JoinStatus::kRefused;
  }
  // 2. Every part's slots, region by region, then what it writes otherwise put right.
  std::uint64_t taken = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const GlobePart& part = *parts[p];
    const auto at = static_cast<std::uint64_t>(part.run.First - run.First);
    const auto frames = static_cast<std::uint64_t>(part.run.Frames());
    for (std::size_t r = 0; r < part.regions.size(); ++r) {
      const CopyStatus copied = CopyRange(
          part.file, part.regions[r].offset, out, whole.At(static_cast<int>(r), at),
          part.regions[r].slotBytes * frames, error, [&](std::uint64_t) { return !steps.Stop(); });
      if (copied == CopyStatus::kFailed) return JoinStatus::kFailed;
      if (copied == CopyStatus::kStopped) return JoinStatus::kStopped;
    }
    if (p > 0 && !(globe == Globe::kCzml ? FixCzml(part, at, whole, error)
                                         : FixKml(part, at, whole, error))) {
      return JoinStatus::kFailed;
    }
    taken += part.file.Size();
    steps.Progress(taken);
    if (steps.Stop()) return JoinStatus::kStopped;
  }
  return out.Finish(error) ? JoinStatus::kDone : JoinStatus::kFailed;
}

JoinStatus CheckCzml(const std::vector<PartView>& v, std::string* e) {
  return Check(Globe::kCzml, v, e);
}
JoinStatus CheckKml(const std::vector<PartView>& v, std::string* e) {
  return Check(Globe::kKml, v, e);
}
std::uint64_t CzmlBytes(const std::vector<PartView>& v) { return Bytes(Globe::kCzml, v); }
std::uint64_t KmlBytes(const std::vector<PartView>& v) { return Bytes(Globe::kKml, v); }
JoinStatus JoinCzml(const std::vector<PartView>& v, const std::string& d, JoinSteps& s,
                    std::string* e) {
  return Join(Globe::kCzml, v, d, s, e);
}
JoinStatus JoinKml(const std::vector<PartView>& v, const std::string& d, JoinSteps& s,
                   std::string* e) {
  return Join(Globe::kKml, v, d, s, e);
}

}  // namespace

const OutputJoin kCzmlJoin = {"scene.czml", CheckCzml, CzmlBytes, JoinCzml};
const OutputJoin kKmlJoin = {"tour.kml", CheckKml, KmlBytes, JoinKml};

}  // namespace qv::qvhost
