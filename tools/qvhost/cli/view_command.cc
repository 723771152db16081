// SPDX-License-Identifier: Apache-2.0
// qvhost view: checks, the loopback warning, the URL line, Ctrl-C, over ServeOutputSet.
#include "tools/qvhost/cli/view_command.h"

#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "tools/qvhost/files/interrupt.h"
#include "tools/qvhost/serve/serve.h"

namespace qv::qvhost {

namespace {

// Checks the output set and the viewer's page, then lets ServeOutputSet run until a signal or the
// caller's stop ends it. AddViewFlags ties the options to a ViewFlags, which ViewOutputSet reads
// after parsing. The server reaches the terminal through hooks: the URL goes to stdout, all other
// text to stderr. A refused set or request gives 2, a missing page or failed server 1, a requested
// stop 0.
constexpr int kBadInput = 2;
constexpr int kFailed = 1;

// The build and the installation put the page in share/qvhost/view beside bin/.
std::string DefaultAssets() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable link the path is relative, so the page is then looked for under the working
  // directory.
  if (ec) return "share/qvhost/view";
  // For /opt/bin/qvhost this gives /opt/share/qvhost/view; the ".." is folded as text, without
  // touching the disk.
  return (exe.parent_path() / ".." / "share" / "qvhost" / "view").lexically_normal().string();
}

}  // namespace

// The options write into flags when the command line is parsed, so flags must live until then.
void AddViewFlags(CLI::App& command, ViewFlags& flags, CLI::Option* onlyWith) {
  CLI::Option* options[] = {
      command.add_option("--port", flags.Port, "Port to listen on; default: a free one")
          ->check(CLI::Range(0, 65535)),
      command.add_option("--host", flags.Host,
                         "Address to listen on; default: 127.0.0.1. Any other than the loopback "
                         "makes the set readable from that network"),
      command.add_option("--assets", flags.Assets,
                         "The viewer's page; default: ../share/qvhost/view beside the program"),
  };
  if (onlyWith == nullptr) return;
  for (CLI::Option* option : options) option->needs(onlyWith);
}

int ViewOutputSet(const std::string& outDir, const ViewFlags& flags,
                  const std::function<bool()>& stop) {
  std::error_code ec;
  // With ec, a path that cannot be examined counts as absent instead of throwing.
  if (!std::filesystem::is_directory(outDir, ec) ||
      !std::filesystem::is_regular_file(std::filesystem::path(outDir) / "scene.gltf", ec)) {
    std::cerr << fmt::format("qvhost: view {:?}: not an output set (a directory with scene.gltf)\n",
                             outDir);
    return kBadInput;
  }
  ServeOptions options;
  options.SetDirectory = outDir;
  options.AssetsDirectory = flags.Assets.empty() ? DefaultAssets() : flags.Assets;
  options.Host = flags.Host;
  options.Port = flags.Port;
  if (!std::filesystem::is_regular_file(
          std::filesystem::path(options.AssetsDirectory) / "index.html", ec)) {
    std::cerr << fmt::format(
        "qvhost: view: the viewer's page is not in {:?}; it is built with npm from "
        "tools/qvhost/view (the build says why it could not be)\n",
        options.AssetsDirectory);
    return kFailed;
  }
  // Only a warning: serving goes on with the host as given.
  if (!IsLoopbackHost(options.Host)) {
    std::cerr << fmt::format(
        "qvhost: warning: --host {}: not the loopback; the set {:?} becomes readable from that "
        "network\n",
        options.Host, outDir);
  }

  // From here a signal is recorded rather than ending the process, and hooks.Stop finds it through
  // Pending.
  interrupt::Install();
  const interrupt::PollScope poll;
  ServeHooks hooks;
  hooks.Ready = [&outDir](const std::string& url) {
    std::cout << url << std::endl;
    std::cerr << fmt::format("qvhost: serving {:?} at {} (Ctrl-C ends)\n", outDir, url);
  };
  hooks.Message = [](const std::string& message) { std::cerr << "qvhost: " << message << "\n"; };
  // An empty stop is tested first, since calling an empty std::function throws.
  hooks.Stop = [&stop] { return interrupt::Pending() != 0 || (stop && stop()); };
  std::string error;
  switch (ServeOutputSet(options, hooks, &error)) {
    case ServeStatus::kStopped:
      return 0;
    case ServeStatus::kRefused:
      std::cerr << "qvhost: view: " << error << "\n";
      return kBadInput;
    case ServeStatus::kFailed:
      break;
  }
  std::cerr << "qvhost: view: " << error << "\n";
  return kFailed;
}

}  // namespace qv::qvhost
