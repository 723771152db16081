// SPDX-License-Identifier: Apache-2.0
// SlottedText: the fixed texts placed, the regions' slots held in blocks and written at offsets.
#include "tools/qvhost/export/slotted_text.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

namespace {

// The fewest frames a block holds.
constexpr std::int64_t kMinBlockFrames = 16;
// Room past a block's last slot for writers that format with scratch bytes past their text
// (WriteShortest's kShortestDoubleRoom); the next slot's bytes serve inside the block.
constexpr std::size_t kSlackBytes = 64;

}  // namespace

void SlottedText::AddText(std::string text) {
  Piece piece;
  piece.Text = std::move(text);
  layout_.push_back(std::move(piece));
}

int SlottedText::AddRegion(std::size_t slotBytes) {
  assert(slotBytes >= 2 && "a slot holds an entry and its line break");
  Piece piece;
  piece.Slot = slotBytes;
  piece.IsRegion = true;
  layout_.push_back(std::move(piece));
  regions_.push_back({});
  regions_.back().SlotBytes = slotBytes;
  return static_cast<int>(regions_.size()) - 1;
}

bool SlottedText::Begin(OutputFile& file, std::int64_t frames, std::string* error) {
  file_ = &file;
  std::size_t frameBytes = 0;
  for (const Region& r : regions_) frameBytes += r.SlotBytes;
  blockFrames_ = std::max<std::int64_t>(
      kMinBlockFrames,
      static_cast<std::int64_t>(blockBytes_ / std::max<std::size_t>(1, frameBytes)));
  blockFrames_ = std::min(blockFrames_, std::max<std::int64_t>(1, frames));
  // The fixed texts at their offsets, in one pass over the layout.
  std::vector<OutputFile::Piece> pieces;
  std::uint64_t offset = 0;
  std::size_t region = 0;
  for (const Piece& p : layout_) {
    if (p.IsRegion) {
      Region& r = regions_[region++];
      r.Offset = offset;
      r.Block.assign(r.SlotBytes * static_cast<std::size_t>(blockFrames_) + kSlackBytes, ' ');
      offset += static_cast<std::uint64_t>(frames) * p.Slot;
    } else if (!p.Text.empty()) {
      pieces.push_back({offset, p.Text.data(), p.Text.size()});
      offset += p.Text.size();
    }
  }
  // The file's size first, so that a region of no frames or a text after the last slot
  // leaves no hole unwritten.
  return file.Truncate(offset, error) && file.WriteAt(pieces, error);
}

char* SlottedText::Slot(int region) {
  Region& r = regions_[static_cast<std::size_t>(region)];
  return r.Block.data() + static_cast<std::size_t>(r.Held) * r.SlotBytes;
}

bool SlottedText::Filled(int region, char* end, std::string* error) {
  Region& r = regions_[static_cast<std::size_t>(region)];
  char* slot = Slot(region);
  assert(end >= slot && end < slot + r.SlotBytes && "an entry fits its slot with its line break");
  std::memset(end, ' ', static_cast<std::size_t>(slot + r.SlotBytes - 1 - end));
  slot[r.SlotBytes - 1] = '\n';
  ++r.Held;
  return r.Held < blockFrames_ || FlushRegion(r, error);
}

bool SlottedText::FlushRegion(Region& r, std::string* error) {
  if (r.Held == 0) return true;
  const std::uint64_t at = r.Offset + static_cast<std::uint64_t>(r.Written) * r.SlotBytes;
  if (!file_->WriteAt(at, r.Block.data(), static_cast<std::size_t>(r.Held) * r.SlotBytes, error)) {
    return false;
  }
  r.Written += r.Held;
  r.Held = 0;
  return true;
}

bool SlottedText::Finish(std::string* error) {
  for (Region& r : regions_) {
    if (!FlushRegion(r, error)) return false;
  }
  return true;
}

}  // namespace qv::qvhost
