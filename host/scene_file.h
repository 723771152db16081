// Scene files: record streams as text, and writing a file so that it is
// either wholly replaced or left as it was.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "host/mojo_api.h"

// The records as JSON text, one record a line, ending in a newline. Doubles are
// written with the shortest digits that read back to the same bits; bytes
// that are not UTF-8 in a string are replaced (U+FFFD) rather than failing.
MOJO_API std::string RecordsToText(const nlohmann::json& records);

// Writes `text` to `path` atomically: into a new temporary file in the same
// directory, flushed to the medium (fsync), then renamed over `path`, and
// the directory synced. On any failure the temporary file is removed, a
// file already at `path` is left untouched, `error` (when not null) receives
// a message naming the path and the step that failed, and the result is false.
MOJO_API bool WriteFileAtomically(const std::string& path, const std::string& text,
                                  std::string* error);

// Reads a whole file; false with a message in `error` when it cannot.
MOJO_API bool ReadFileText(const std::string& path, std::string& text, std::string* error);
