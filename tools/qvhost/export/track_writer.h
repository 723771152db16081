// SPDX-License-Identifier: Apache-2.0
// TrackWriter: per-frame samples of several tracks streamed into a binary file, each track at a
// place fixed before the first frame; uses files/.
//
// A track is `components` 32-bit floats per frame (a time, a position, a
// quaternion) for every frame of a run. The tracks lie one after the other
// from a base offset, in the order they were added, each whole (frame 0's
// components, then frame 1's, ...), native byte order (little-endian):
// a layout that a binary format points into, one view per track (glTF's
// buffer views), and that a reader takes a track from without reading the
// others.
//
// Memory stays flat in the frame count: frames are held in a block and
// written, each track's frames at their final offsets, when the block is
// full and at the last frame. A block holds at least 16 MB worth of frames
// (and at least 16 frames however many tracks), never more than the run.
//
// A track added as TrackKeep::kWhenUsed stays in the file only when some
// frame marked it used (a scale that stays 1 need not be written): Finish
// moves the kept tracks down over the dropped ones and cuts the file after
// the last. When one block holds the whole run it is written after the last
// frame, when what is used is known, straight to the final places.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

enum class TrackKeep { kAlways, kWhenUsed };

class TrackWriter {
 public:
  TrackWriter() = default;
  TrackWriter(const TrackWriter&) = delete;
  TrackWriter& operator=(const TrackWriter&) = delete;

  // Before Begin: a track of `components` floats per frame; its index
  // (0, 1, ... in the order added).
  int AddTrack(int components, TrackKeep keep);
  // Starts a run of `frames` frames (at least 1) into `file`, which must
  // outlive the writer, the tracks from byte `base` on.
  void Begin(OutputFile& file, std::uint64_t base, std::int64_t frames);

  // Where the current frame's components of `track` go; the caller writes
  // every one of them, for every track, before EndFrame.
  float* Values(int track) {
    const Track& t = tracks_[static_cast<std::size_t>(track)];
    return block_.get() + t.InBlock + static_cast<std::int64_t>(t.Components) * held_;
  }
  // Keeps a kWhenUsed track (before the last frame ends).
  void MarkUsed(int track) { tracks_[static_cast<std::size_t>(track)].Used = true; }
  // Ends the current frame; the block is written when it is full or the
  // frame is the run's last. False with a message when a write fails.
  bool EndFrame(std::string* error);

  // After the last frame: the kept tracks in their final places and the
  // file cut after them.
  bool Finish(std::string* error);

  // Whether `track` is in the file (kAlways, or marked used).
  bool Kept(int track) const;
  // Its offset in the file, final once Finish has run, and its length.
  std::uint64_t Offset(int track) const { return tracks_[static_cast<std::size_t>(track)].Final; }
  std::uint64_t Bytes(int track) const;
  // Frames ended so far.
  std::int64_t FramesEnded() const { return added_; }
  // After Finish: the end of the last kept track.
  std::uint64_t End() const { return end_; }

 private:
  struct Track {
    int Components = 1;
    TrackKeep Keep = TrackKeep::kAlways;
    bool Used = false;
    std::int64_t InBlock = 0;  // floats from the block's start
    std::uint64_t Start = 0;   // where the frames are written
    std::uint64_t Final = 0;   // where the track ends up
  };
  bool WriteBlock(std::string* error);
  // Every kept track's final offset, packed in order from the base.
  void PlaceKept();
  // Copies `track` from where its frames were written to its final place.
  bool MoveDown(int track, char* buffer, std::size_t bufferBytes, std::string* error);

  std::vector<Track> tracks_;
  OutputFile* file_ = nullptr;
  std::uint64_t base_ = 0;
  std::uint64_t end_ = 0;
  std::int64_t frames_ = 0;
  std::int64_t blockFrames_ = 1;
  std::int64_t added_ = 0;       // frames ended so far
  std::int64_t blockFirst_ = 0;  // the first frame (0-based) held in the block
  std::int64_t held_ = 0;        // frames held in the block
  // Per track, its components of blockFrames_ frames. Every entry of the
  // frames held is written before the block is, so it is not
  // value-initialised.
  std::unique_ptr<float[]> block_;
  // True once the only block (the whole run) went straight to the final
  // places; Finish has nothing to move then.
  bool placed_ = false;
  std::vector<OutputFile::Piece> pieces_;  // of a block's write, kept for its storage
};

}  // namespace qv::qvhost
