// SPDX-License-Identifier: Apache-2.0
// SlottedText: a text document written as the frames come, each frame's entry of a region in a
// slot of fixed size, so that every byte's offset is known before the first frame.
//
// Why: a globe document holds each object's samples together (one CZML packet, one KML
// track per object), but the frames come one at a time for all objects. Rather than hold
// the samples or copy them afterwards, the document is laid out before the first frame:
// fixed texts (the heads and tails of packets and elements) and regions of `frames` slots
// of a fixed size each. A slot holds one frame's entry and is padded with spaces up to its
// last byte, a line break; both formats allow white space between their tokens (JSON) and
// elements (XML), and their readers skip it. The padding costs bytes, never accuracy: a
// slot has room for every number at its longest.
//
// The slots of a few frames are held per region (4 MB in all at most, at least 16 frames
// worth) and go to the file at their offsets (OutputFile::WriteAt) when full; what it holds
// does not grow with the frames.
//
// Uses: files/ (the output file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::qvhost {

class OutputFile;

class SlottedText {
 public:
  // What the blocks of all regions hold together at most (a block holds at least 16 frames
  // all the same).
  static constexpr std::size_t kBlockBytes = 4u << 20;
  explicit SlottedText(std::size_t blockBytes = kBlockBytes) : blockBytes_(blockBytes) {}

  // The layout, in file order, before Begin: fixed texts and regions.
  void AddText(std::string text);
  // A region of one slot of `slotBytes` (at least 2: an entry and the line break) per frame;
  // returns the region's number, 0, 1, ... in the order added.
  int AddRegion(std::size_t slotBytes);

  // Writes the fixed texts into `file` (a new empty file that outlives the writer) at their
  // offsets for `frames` frames, each region to be filled frame by frame.
  bool Begin(OutputFile& file, std::int64_t frames, std::string* error);
  // The next frame's slot of `region`: room for the region's slot size less its line break,
  // and up to 64 scratch bytes past it (which the next slot's entry overwrites). The entry
  // written there is kept by Filled(region, end).
  char* Slot(int region);
  // Keeps the entry up to `end`, pads the slot and moves the region to its next frame;
  // writes the held slots out when the block is full. False when a write fails.
  bool Filled(int region, char* end, std::string* error);
  // After the last frame (every region filled `frames` times): the rest written out.
  bool Finish(std::string* error);

  // After Begin: the regions, each's first slot's offset and its slot size (what a join of
  // the ranges of a split run copies slot by slot).
  int Regions() const { return static_cast<int>(regions_.size()); }
  std::uint64_t RegionOffset(int region) const {
    return regions_[static_cast<std::size_t>(region)].Offset;
  }
  std::size_t RegionSlotBytes(int region) const {
    return regions_[static_cast<std::size_t>(region)].SlotBytes;
  }

 private:
  struct Piece {
    std::string Text;      // a fixed text, or
    std::size_t Slot = 0;  // the slot size of a region
    bool IsRegion = false;
  };
  struct Region {
    std::size_t SlotBytes = 0;
    std::uint64_t Offset = 0;  // of its first frame's slot
    std::int64_t Written = 0;  // frames in the file
    std::int64_t Held = 0;     // frames in the block
    std::vector<char> Block;   // blockFrames_ slots and the slack
  };
  bool FlushRegion(Region& region, std::string* error);

  std::size_t blockBytes_;
  std::vector<Piece> layout_;
  std::vector<Region> regions_;
  std::int64_t blockFrames_ = 0;
  OutputFile* file_ = nullptr;
};

}  // namespace qv::qvhost
