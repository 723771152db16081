// SPDX-License-Identifier: Apache-2.0
// Serving an output set and the viewer's page over HTTP (cpp-httplib), for `qvhost view` and
// others.
//
// What is served, all with GET (and HEAD):
//   /                 the page (index.html of the assets directory)
//   /<path>           the page's own files below the assets directory
//   /set/<name>       the set's files a run writes (content_types.h)
//   /api/set          {"present": bool, "token": "...", "files": [{"name", "size"}]}: the
//                     token changes whenever the set is replaced (another directory under the
//                     set's path) or changed (its modification time)
//   /api/rows?frame=N the header and the rows of frame N of tracks.csv (frame_rows.h)
// Anything else is 404. A path that is not plain (beneath.h: "..", an
// absolute path, a percent-encoded one once decoded), a name the set does
// not hold, a file that is a symbolic link or not a regular file are
// refused with 404 and said through ServeHooks::Message. Nothing is cached
// by the browser (Cache-Control: no-store), so a replaced set is read anew.
//
// The library writes nothing itself: the caller's hooks say what happens.
// Files are streamed in blocks from their descriptor, never held whole.
#pragma once

#include <functional>
#include <string>

namespace qv::qvhost {

struct ServeOptions {
  // The output set's directory (a link to one is followed, as run writes it).
  std::string SetDirectory;
  // The page: index.html and what it loads.
  std::string AssetsDirectory;
  // The address to listen on; the loopback unless the caller decides
  // otherwise (IsLoopbackHost tells which it is).
  std::string Host = "127.0.0.1";
  // 0: any free port.
  int Port = 0;
};

struct ServeHooks {
  // Once the port is bound, before the first request is served: the page's
  // URL ("http://127.0.0.1:PORT/", an IPv6 host in brackets).
  std::function<void(const std::string& url)> Ready;
  // One line, without a prefix, for each refused request and each file that
  // could not be read. Called from the server's threads, one call at a time.
  std::function<void(const std::string& message)> Message;
  // Polled about ten times a second from the calling thread; true stops the
  // server (requests under way are finished first).
  std::function<bool()> Stop;
};

enum class ServeStatus {
  // Stop said so.
  kStopped,
  // The options cannot be served: the set's or the assets' directory is not a directory.
  kRefused,
  // The address could not be bound, or the server ended by itself.
  kFailed,
};

// Serves until Stop returns true; blocks the calling thread. On kRefused
// and kFailed *error says why and Ready was not called.
ServeStatus ServeOutputSet(const ServeOptions& options, const ServeHooks& hooks,
                           std::string* error);

// Whether `host` is a loopback address: 127.0.0.0/8, ::1, ::ffff:127.x.y.z
// or "localhost". Any other name or address is taken to reach a network.
bool IsLoopbackHost(const std::string& host);

}  // namespace qv::qvhost
