// SPDX-License-Identifier: Apache-2.0
// qvhost view: an output set served to the browser, and the flags it shares with run --view.
//
// Uses qvhost_serve for the server and qvhost_files' interrupts for Ctrl-C;
// prints the URL as the first line on stdout, flushed, and every message
// of the server on stderr with the program's prefix.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace qv::qvhost {

struct ViewFlags {
  std::string Host = "127.0.0.1";
  int Port = 0;
  // The page's files; default: ../share/qvhost/view beside the program.
  std::string Assets;
};

// Adds --host, --port and --assets to `command`; with `onlyWith` (run's
// --view) they are refused without it.
void AddViewFlags(CLI::App& command, ViewFlags& flags, CLI::Option* onlyWith = nullptr);

// Serves the output set `outDir` until SIGINT or SIGTERM, or until `stop`
// (when given; polled about ten times a second) says so. Exit status: 0
// when stopped that way (stopping is how a viewer ends); 2 when `outDir`
// is not an output set (no directory, no scene.gltf); 1 when the page's
// files are missing or the address cannot be bound.
int ViewOutputSet(const std::string& outDir, const ViewFlags& flags,
                  const std::function<bool()>& stop = {});

}  // namespace qv::qvhost
