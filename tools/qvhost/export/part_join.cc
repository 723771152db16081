// SPDX-License-Identifier: Apache-2.0
// Joining tracks.csv: the parts' headers compared, their rows copied one after another.
#include "tools/qvhost/export/part_join.h"

#include <fmt/format.h>

#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/files/input_file.h"

namespace qv::qvhost {

namespace {

// Joins tracks.csv without parsing its rows: the header length recorded in part.json tells where
// they start. A check first compares each part's header bytes and rows per frame with the first
// part's, then the join copies the first file whole and each later one from the end of its header.
// Both steps, and the progress total, open a part through OpenCsv, which fills one of these from
// the record; it owns the open file for one turn of their loops.
struct CsvPart {
  InputFile file;
  std::uint64_t headerBytes = 0;
  std::uint64_t rows = 0;
};

// On kDone the file is open and headerBytes lies within it. part.Record must not be null, as it is
// dereferenced unchecked; a negative or fractional count is refused with the missing ones.
JoinStatus OpenCsv(const PartView& part, CsvPart* csv, std::string* error) {
  const nlohmann::json& r = *part.Record;
  if (!r.is_object() || !r.contains("headerBytes") || !r["headerBytes"].is_number_unsigned() ||
      !r.contains("rows") || !r["rows"].is_number_unsigned()) {
    *error = fmt::format("{:?}: part.json's record of tracks.csv is not qvhost's", part.Directory);
    return JoinStatus::kRefused;
  }
  csv->headerBytes = r["headerBytes"].get<std::uint64_t>();
  csv->rows = r["rows"].get<std::uint64_t>();
  const std::string path = part.Directory + "/tracks.csv";
  switch (csv->file.Open(path, error)) {
    case InputFile::Status::kOk:
      break;
    case InputFile::Status::kFailed:
      return JoinStatus::kFailed;
    default:
      return JoinStatus::kRefused;
  }
  // Callers size a buffer by headerBytes and subtract it from the unsigned file size, which would
  // wrap if the header were longer.
  if (csv->file.Size() < csv->headerBytes) {
    *error = fmt::format("{:?}: shorter than its header", path);
    return JoinStatus::kRefused;
  }
  return JoinStatus::kDone;
}

JoinStatus CheckCsv(const std::vector<PartView>& parts, std::string* error) {
  std::string firstHeader;
  std::uint64_t rowsPerFrame = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    CsvPart csv;
    if (JoinStatus s = OpenCsv(parts[p], &csv, error); s != JoinStatus::kDone) return s;
    std::string header(csv.headerBytes, '\0');
    if (!csv.file.ReadAt(0, header.data(), header.size(), error)) return JoinStatus::kFailed;
    // First and Last are inclusive: 10 to 19 is 10 frames. A part must hold at least one, since
    // this count divides below.
    const auto frames = static_cast<std::uint64_t>(parts[p].Last - parts[p].First + 1);
    if (p == 0) {
      firstHeader = std::move(header);
      rowsPerFrame = csv.rows / frames;
    } else if (header != firstHeader) {
      *error = fmt::format("{:?}: tracks.csv's columns are not those of {:?}", parts[p].Directory,
                           parts[0].Directory);
      return JoinStatus::kRefused;
    }
    // The first part is tested too, which catches a remainder: 205 rows over 10 frames give 20 a
    // frame, and 20 * 10 is not 205.
    if (csv.rows != rowsPerFrame * frames) {
      *error = fmt::format("{:?}: tracks.csv holds {} rows for {} frames, {:?} {} a frame",
                           parts[p].Directory, csv.rows, frames, parts[0].Directory, rowsPerFrame);
      return JoinStatus::kRefused;
    }
  }
  return JoinStatus::kDone;
}

std::uint64_t CsvBytes(const std::vector<PartView>& parts) {
  std::uint64_t bytes = 0;
  for (const PartView& part : parts) {
    CsvPart csv;
    std::string ignored;
    // A part that does not open adds nothing and its message is dropped; the total only serves the
    // progress, and the other two steps report the error themselves.
    if (OpenCsv(part, &csv, &ignored) == JoinStatus::kDone) bytes += csv.file.Size();
  }
  return bytes;
}

JoinStatus JoinCsv(const std::vector<PartView>& parts, const std::string& directory,
                   JoinSteps& steps, std::string* error) {
  OutputFile out;
  if (!out.Create(directory + "/tracks.csv", error)) return JoinStatus::kFailed;
  std::uint64_t at = 0;     // in the joined file
  std::uint64_t taken = 0;  // of the parts' files, for the progress
  for (std::size_t p = 0; p < parts.size(); ++p) {
    CsvPart csv;
    if (JoinStatus s = OpenCsv(parts[p], &csv, error); s != JoinStatus::kDone) return s;
    // The first part's header, every part's rows.
    const std::uint64_t from = p == 0 ? 0 : csv.headerBytes;
    const std::uint64_t bytes = csv.file.Size() - from;
    const CopyStatus copied =
        CopyRange(csv.file, from, out, at, bytes, error, [&](std::uint64_t done) {
          steps.Progress(taken + done);
          return !steps.Stop();
        });
    if (copied == CopyStatus::kFailed) return JoinStatus::kFailed;
    if (copied == CopyStatus::kStopped) return JoinStatus::kStopped;
    // The two counters part ways after the first file: two files of 1000 bytes with 100-byte
    // headers end with at = 1900 and taken = 2000. Counting skipped headers lets the progress end
    // at the sum CsvBytes gives.
    at += bytes;
    taken += csv.file.Size();
    steps.Progress(taken);
  }
  return out.Finish(error) ? JoinStatus::kDone : JoinStatus::kFailed;
}

}  // namespace

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be local to this file.
const OutputJoin kTracksCsvJoin = {"tracks.csv", CheckCsv, CsvBytes, JoinCsv};

}  // namespace qv::qvhost
