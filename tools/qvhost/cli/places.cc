// SPDX-License-Identifier: Apache-2.0
// Where qvhost finds its plug-ins, examples and docs: beside the program, built or installed.
#include "tools/qvhost/cli/places.h"

#include <filesystem>

namespace qv::qvhost {

namespace fs = std::filesystem;

ProgramPlaces FindProgramPlaces() {
  std::error_code ec;
  fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) bin = fs::current_path(ec);
  auto beside = [&](const char* relative) { return (bin / relative).lexically_normal().string(); };
  ProgramPlaces places;
  // The build tree's first, then the installed tree's.
  places.pluginDirsTried = {beside("../plugins"), beside(QV_INSTALL_PLUGIN_DIR)};
  places.pluginDir = places.pluginDirsTried.back();
  for (const std::string& dir : places.pluginDirsTried) {
    if (fs::is_directory(dir, ec)) {
      places.pluginDir = dir;
      break;
    }
  }
  if (const std::string dir = beside(QV_INSTALL_EXAMPLE_DIR); fs::is_directory(dir, ec)) {
    places.exampleDir = dir;
  }
  if (const std::string dir = beside(QV_INSTALL_DOC_DIR); fs::is_directory(dir, ec)) {
    places.docDir = dir;
  }
  return places;
}

}  // namespace qv::qvhost
