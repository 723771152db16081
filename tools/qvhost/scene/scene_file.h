// Scene files: reading a file whole, and writing one so that it is either
// wholly replaced or left as it was. The reference host's own; POSIX calls.
#pragma once

#include <string>

// Writes `text` to `path` atomically: into a new temporary file in the same
// directory, flushed to the medium (fsync), then renamed over `path`, and
// the directory synced. On any failure the temporary file is removed, a
// file already at `path` is left untouched, `error` (when not null) receives
// a message naming the path and the step that failed, and the result is false.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error);

// Reads a whole file; false with a message in `error` when it cannot.
bool ReadFileText(const std::string& path, std::string& text, std::string* error);
