// SPDX-License-Identifier: Apache-2.0
// MojoOutputStream and MojoInputStream: where objects save and load.
//
// A stream is a sequence of object records, one per object, each a JSON
// object that the host bases write and read (the format is described in
// docs/scene-format.md). Objects themselves add nothing to a record.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "host/mojo/mojo_api.h"

class MOJO_API MojoOutputStream {
 public:
  MojoOutputStream();
  ~MojoOutputStream();
  MojoOutputStream(const MojoOutputStream&) = delete;
  MojoOutputStream& operator=(const MojoOutputStream&) = delete;

  // Starts the next record and returns it for the host base to fill; null
  // once the stream has failed (see FailAfter).
  nlohmann::json* NewRecord();
  // The record NewRecord returned last, for the bases of a derived class to
  // add their fields to; null before the first and once the stream failed.
  nlohmann::json* LastRecord();
  // All records written so far, as a JSON array.
  const nlohmann::json& Records() const;
  // Simulates a medium that fills up: every record after the first
  // `records` fails to be written, and Failed() becomes true.
  void FailAfter(int records);
  bool Failed() const { return failed_; }

 private:
  std::unique_ptr<nlohmann::json> records_;
  int limit_ = -1;
  bool failed_ = false;
};

class MOJO_API MojoInputStream {
 public:
  // Reads the records of a JSON array.
  explicit MojoInputStream(const nlohmann::json& records);
  // Parses `text` as a JSON array of records; text that is not one makes
  // the stream empty and sets Error.
  static std::unique_ptr<MojoInputStream> FromText(const std::string& text);
  ~MojoInputStream();
  MojoInputStream(const MojoInputStream&) = delete;
  MojoInputStream& operator=(const MojoInputStream&) = delete;

  // The next record, or null when the stream has none left.
  const nlohmann::json* NextRecord();
  // The record NextRecord would return, without moving on; null at the end.
  const nlohmann::json* PeekRecord() const;
  int RecordCount() const;
  // Adds a record at the end (a host reading a scene record by record).
  void Append(nlohmann::json record);
  // Frees the records already read; indices and counts stay as they were.
  void ReleaseRead();
  // The first error met while reading, naming the object and the field
  // ("objects[2] \"Mover\": params[5] \"Offset\": expected 3 numbers").
  // Empty while all went well.
  std::string Error;
  // Keeps the first message; later ones are dropped.
  void SetError(const std::string& message);
  // The index of the record NextRecord returned last (-1 before the first).
  int RecordIndex() const { return next_ - 1; }
  // The index of the record NextRecord returns next.
  int NextIndex() const { return next_; }

 private:
  std::unique_ptr<nlohmann::json> records_;
  int next_ = 0;
  int released_ = 0;  // records before it were freed by ReleaseRead
};

// The records as JSON text, one record a line, ending in a newline. Doubles are
// written with the shortest digits that read back to the same bits; bytes
// that are not UTF-8 in a string are replaced (U+FFFD) rather than failing.
MOJO_API std::string RecordsToText(const nlohmann::json& records);
