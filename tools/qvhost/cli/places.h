// SPDX-License-Identifier: Apache-2.0
// Where qvhost finds what it was built or installed with: its plug-ins, its example scenes, its
// documentation, each relative to the running program.
//
// The build puts the program in <build>/bin and the modules in
// <build>/plugins; an installed tree (cmake --install, the Debian package)
// has them at <prefix>/bin and <prefix>/lib/qvhost/plugins, with the
// examples in <prefix>/share/qvhost/examples and the docs in
// <prefix>/share/doc/qvhost (cmake/QvInstall.cmake). Both are looked in,
// in that order; the first directory that exists is taken.
#pragma once

#include <string>
#include <vector>

namespace qv::qvhost {

struct ProgramPlaces {
  // The plug-in directory taken (the installed one when none exists), and
  // every one looked in, in order.
  std::string pluginDir;
  std::vector<std::string> pluginDirsTried;
  // The installed example scenes and docs; empty where they are not.
  std::string exampleDir;
  std::string docDir;
};

// The places beside the running program (/proc/self/exe).
ProgramPlaces FindProgramPlaces();

}  // namespace qv::qvhost
