// SPDX-License-Identifier: Apache-2.0
// The rows of one frame of a tracks.csv, found by bisection over the file rather than read whole.
//
// tracks.csv holds one row per frame and object in frame order after its
// header line, the frame number first. A viewer asks for the rows of the
// frame it shows; a run may have millions of frames, so the file is never
// held: the first row of the frame is found by bisecting byte offsets (each
// probe reads the line that starts after the offset), about 2 log2(size)
// small reads, and then its rows are read as they come. What is kept grows
// with the rows of that one frame only.
#pragma once

#include <cstdint>
#include <string>

namespace qv::qvhost {

// The header line and every row of `frame`, each with its '\n', from the
// tracks.csv open as `fd` (read with pread; the offset is not moved). Only
// the header when no row has that frame. False, with a message in *error,
// when the file cannot be read, has no header line, or a row probed does
// not start with a frame number.
bool ReadFrameRows(int fd, std::int64_t frame, std::string* rows, std::string* error);

}  // namespace qv::qvhost
