// SPDX-License-Identifier: Apache-2.0
// TrackWriter: blocks of frames written at fixed offsets, and the kept tracks packed at the end.
#include "tools/qvhost/export/track_writer.h"

#include <algorithm>

namespace qv::qvhost {

namespace {

// The frames held before they are written: at least this many bytes' worth
// (and at least kMinBlockFrames however many tracks), never more than the run.
constexpr std::size_t kBlockBytes = 16u << 20;
constexpr std::int64_t kMinBlockFrames = 16;
// Tracks are moved through a buffer of at most this many bytes.
constexpr std::uint64_t kMoveBytes = 1u << 20;

}  // namespace

int TrackWriter::AddTrack(int components, TrackKeep keep) {
  Track track;
  track.Components = components;
  track.Keep = keep;
  tracks_.push_back(track);
  return static_cast<int>(tracks_.size()) - 1;
}

void TrackWriter::Begin(OutputFile& file, std::uint64_t base, std::int64_t frames) {
  file_ = &file;
  base_ = base;
  frames_ = frames;
  std::size_t perFrame = 0;  // floats
  for (const Track& t : tracks_) perFrame += static_cast<std::size_t>(t.Components);
  blockFrames_ = std::max<std::int64_t>(
      kMinBlockFrames,
      static_cast<std::int64_t>(kBlockBytes / std::max<std::size_t>(1, perFrame * sizeof(float))));
  blockFrames_ = std::min(blockFrames_, frames_);
  block_ =
      std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(blockFrames_) * perFrame);
  std::int64_t inBlock = 0;
  std::uint64_t at = base_;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    Track& t = tracks_[i];
    t.InBlock = inBlock;
    t.Start = at;
    t.Final = at;
    inBlock += static_cast<std::int64_t>(t.Components) * blockFrames_;
    at += Bytes(static_cast<int>(i));
  }
  end_ = at;
}

bool TrackWriter::EndFrame(std::string* error) {
  ++added_;
  ++held_;
  if (held_ == blockFrames_ || added_ == frames_) return WriteBlock(error);
  return true;
}

bool TrackWriter::Finish(std::string* error) {
  if (!WriteBlock(error)) return false;
  if (!placed_) {
    PlaceKept();
    // Moved through one buffer of at most kMoveBytes, no more than a track,
    // made when the first track moves; not value-initialised (every byte
    // is read into before it is written out).
    std::uint64_t bufferBytes = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      bufferBytes = std::max(bufferBytes, std::min(kMoveBytes, Bytes(static_cast<int>(i))));
    }
    std::unique_ptr<char[]> buffer;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      const Track& t = tracks_[i];
      if (!Kept(static_cast<int>(i)) || t.Final == t.Start) continue;
      if (buffer == nullptr) {
        buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(bufferBytes));
      }
      if (!MoveDown(static_cast<int>(i), buffer.get(), static_cast<std::size_t>(bufferBytes),
                    error)) {
        return false;
      }
    }
  }
  return file_->Truncate(end_, error);
}

bool TrackWriter::Kept(int track) const {
  const Track& t = tracks_[static_cast<std::size_t>(track)];
  return t.Keep == TrackKeep::kAlways || t.Used;
}

std::uint64_t TrackWriter::Bytes(int track) const {
  const Track& t = tracks_[static_cast<std::size_t>(track)];
  return sizeof(float) * static_cast<std::uint64_t>(t.Components) *
         static_cast<std::uint64_t>(frames_);
}

bool TrackWriter::WriteBlock(std::string* error) {
  if (held_ == 0) return true;
  const auto f0 = static_cast<std::uint64_t>(blockFirst_);
  const auto k = static_cast<std::size_t>(held_);
  // When the block holds the whole run, every track's use is known: the
  // kept tracks go straight to where Finish would move them.
  placed_ = blockFirst_ == 0 && held_ == frames_;
  if (placed_) PlaceKept();
  // In file order, so that one block of the whole run goes in a few calls.
  pieces_.clear();
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const Track& t = tracks_[i];
    if (placed_ && !Kept(static_cast<int>(i))) continue;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(t.Components);
    pieces_.push_back({(placed_ ? t.Final : t.Start) + frameBytes * f0, block_.get() + t.InBlock,
                       frameBytes * k});
  }
  if (!file_->WriteAt(pieces_, error)) return false;
  blockFirst_ += held_;
  held_ = 0;
  return true;
}

void TrackWriter::PlaceKept() {
  std::uint64_t at = base_;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    if (!Kept(static_cast<int>(i))) continue;
    tracks_[i].Final = at;
    at += Bytes(static_cast<int>(i));
  }
  end_ = at;
}

// A forward copy in pieces: the track moves to a lower offset, and every
// track before it has moved already, so nothing still to be read is
// overwritten.
bool TrackWriter::MoveDown(int track, char* buffer, std::size_t bufferBytes, std::string* error) {
  const Track& t = tracks_[static_cast<std::size_t>(track)];
  const std::uint64_t bytes = Bytes(track);
  for (std::uint64_t done = 0; done < bytes;) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bufferBytes, bytes - done));
    if (!file_->ReadAt(t.Start + done, buffer, chunk, error) ||
        !file_->WriteAt(t.Final + done, buffer, chunk, error)) {
      return false;
    }
    done += chunk;
  }
  return true;
}

}  // namespace qv::qvhost
