// SPDX-License-Identifier: Apache-2.0
// Scene files: reading them whole.
#include "tools/qvhost/scene/scene_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::qvhost {

namespace {

bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

std::string Errno() { return std::strerror(errno); }

}  // namespace

bool ReadFileText(const std::string& path, std::string& text, std::string* error) {
  // A directory opens as a stream that reads nothing: say what it is.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return Fail(error, fmt::format("{:?}: is a directory, not a file", path));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, fmt::format("{:?}: cannot open: {}", path, Errno()));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return Fail(error, fmt::format("{:?}: cannot read", path));
  text = buffer.str();
  return true;
}

}  // namespace qv::qvhost
