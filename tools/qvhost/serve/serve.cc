// SPDX-License-Identifier: Apache-2.0
// The viewer's HTTP server: one router over the page's files, the set's files and two small APIs.
#include "tools/qvhost/serve/serve.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tools/qvhost/serve/beneath.h"
#include "tools/qvhost/serve/content_types.h"
#include "tools/qvhost/serve/frame_rows.h"

namespace qv::qvhost {

namespace {

// Files go out in blocks of this many bytes, read as they are sent.
constexpr std::size_t kBlockBytes = 1 << 16;
// Handle both matches this prefix and strips it, so the trailing slash counts: "/set/scene.bin"
// gives the name "scene.bin", while "/set" alone falls through to the page's files.
constexpr std::string_view kSetPrefix = "/set/";

// stat follows links, so a link to a directory passes; a path that cannot be examined counts as no
// directory.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A colon occurs in an IPv6 address but not in an IPv4 one or a host name; without brackets "::1"
// and a port would run together. "::1" becomes "[::1]".
std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Answers each request on whichever server thread carries it. Handle picks a branch by path; the
// file branches check the name's type, open the file and pass the descriptor to Send, which owns
// it from then on. SetPort has to run before the first request, because the host list is read
// without a lock.
class Router {
 public:
  Router(const ServeOptions& options, const ServeHooks& hooks) : options_(options), hooks_(hooks) {}

  // The Host headers a loopback server answers: what its URL names, and
  // the loopback spelled the other usual ways. A page elsewhere that
  // points a name of its own at 127.0.0.1 (DNS rebinding) sends its own
  // name and is refused.
  void SetPort(int port) {
    // On a non-loopback address the list stays empty, which Handle takes to mean that no Host
    // check applies.
    if (!IsLoopbackHost(options_.Host)) return;
    for (const std::string& host : {UrlHost(options_.Host), std::string("127.0.0.1"),
                                    std::string("localhost"), std::string("[::1]")}) {
      allowedHosts_.push_back(fmt::format("{}:{}", host, port));
    }
  }

  void Handle(const httplib::Request& request, httplib::Response& response) {
    // Both headers are set before any branch so that refusals and errors carry them too.
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    if (!allowedHosts_.empty()) {
      const std::string host = request.get_header_value("Host");
      // The comparison is exact and includes the port, so a missing Host header is refused as
      // well.
      if (std::find(allowedHosts_.begin(), allowedHosts_.end(), host) == allowedHosts_.end()) {
        Refuse(request, response, fmt::format("the Host header {:?} is not this server", host));
        return;
      }
    }
    const std::string& path = request.path;  // percent-decoded by httplib
    if (path == "/api/set") {
      SetSummary(response);
    } else if (path == "/api/rows") {
      FrameRows(request, response);
    } else if (path.compare(0, kSetPrefix.size(), kSetPrefix) == 0) {
      SetFile(request, response, path.substr(kSetPrefix.size()));
    } else if (path == "/") {
      AssetFile(request, response, "index.html");
    } else if (!path.empty() && path.front() == '/') {
      // The leading slash is dropped because OpenBeneath is given a path relative to the assets
      // directory: "/js/app.js" becomes "js/app.js".
      AssetFile(request, response, path.substr(1));
    } else {
      Refuse(request, response, "not a path");
    }
  }

 private:
  void Say(const std::string& message) {
    // Calling an empty std::function would throw, so a caller may leave this hook unset. The lock
    // keeps calls from several server threads from overlapping.
    if (!hooks_.Message) return;
    const std::lock_guard<std::mutex> lock(messageMutex_);
    hooks_.Message(message);
  }

  void Refuse(const httplib::Request& request, httplib::Response& response,
              const std::string& why) {
    // The reason goes to the hook alone; the client gets the same 404 body for each refusal. {:?}
    // escapes control characters, so a crafted target cannot break the message into several lines.
    Say(fmt::format("refused {} {:?}: {}", request.method, request.target, why));
    response.status = 404;
    response.set_content("not found\n", "text/plain; charset=utf-8");
  }

  void SetFile(const httplib::Request& request, httplib::Response& response,
               const std::string& name) {
    // One component: the set has no folders.
    const std::string type = name.find('/') == std::string::npos ? SetFileType(name) : "";
    if (type.empty()) {
      Refuse(request, response, "not a file of an output set");
      return;
    }
    Send(request, response, OpenBeneath(options_.SetDirectory, name), type);
  }

  void AssetFile(const httplib::Request& request, httplib::Response& response,
                 const std::string& relative) {
    const std::string type = AssetFileType(relative);
    if (type.empty()) {
      Refuse(request, response, "not a file of the page");
      return;
    }
    Send(request, response, OpenBeneath(options_.AssetsDirectory, relative), type);
  }

  // Takes over file.Fd: it is closed here for an empty file, and otherwise by the releaser once
  // httplib is done with the response, whether or not the transfer succeeded.
  void Send(const httplib::Request& request, httplib::Response& response, const OpenedFile& file,
            const std::string& type) {
    if (file.Fd < 0) {
      Refuse(request, response, file.Why);
      return;
    }
    if (file.Size == 0) {
      close(file.Fd);
      response.set_content("", type);
      return;
    }
    // The provider runs after this method has returned, so the lambdas copy the descriptor rather
    // than refer to `file`.
    const int fd = file.Fd;
    response.set_content_provider(
        static_cast<std::size_t>(file.Size), type,
        [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // httplib calls again with an advanced offset until the announced size is sent: 150000
          // bytes go out as 65536, 65536 and 18928.
          std::vector<char> block(std::min(length, kBlockBytes));
          const ssize_t n = pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
          // A short read is fine, as the next call continues after it. An error, or a file that
          // has shrunk since it was opened, returns false and ends the transfer.
          return n > 0 && sink.write(block.data(), static_cast<std::size_t>(n));
        },
        [fd](bool) { close(fd); });
  }

  // The set's token and files, read through one descriptor so that both
  // describe the same directory even while it is being replaced.
  void SetSummary(httplib::Response& response) {
    // These defaults are the whole answer when the directory cannot be opened: still a 200, with
    // "present" false.
    nlohmann::ordered_json summary;
    summary["present"] = false;
    summary["token"] = "";
    summary["files"] = nlohmann::ordered_json::array();
    const int dir = open(options_.SetDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (dir >= 0 && fstat(dir, &st) == 0) {
      summary["present"] = true;
      // Device and inode change when another directory takes the path, the modification time when
      // entries are added, removed or renamed. Nanoseconds are padded to nine digits: device 2049,
      // inode 77, 100 s and 5 ns give "2049-77-100.000000005".
      summary["token"] = fmt::format("{}-{}-{}.{:09}", st.st_dev, st.st_ino, st.st_mtim.tv_sec,
                                     st.st_mtim.tv_nsec);
      std::vector<std::pair<std::string, long long>> files;
      // closedir also closes the descriptor under the stream, so the stream gets a duplicate and
      // `dir` stays usable for fstatat.
      if (DIR* listing = fdopendir(dup(dir)); listing != nullptr) {
        while (const dirent* entry = readdir(listing)) {
          const std::string name = entry->d_name;
          struct stat fileStat {};
          // Not following links keeps the list in step with what is served: a link or a folder
          // named scene.bin is left out.
          if (!SetFileType(name).empty() &&
              fstatat(dir, name.c_str(), &fileStat, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(fileStat.st_mode)) {
            files.emplace_back(name, static_cast<long long>(fileStat.st_size));
          }
        }
        closedir(listing);
      }
      // readdir promises no order; sorting by name makes the answer repeatable.
      std::sort(files.begin(), files.end());
      for (const auto& [name, size] : files) {
        summary["files"].push_back({{"name", name}, {"size", size}});
      }
    }
    if (dir >= 0) close(dir);
    response.set_content(summary.dump(), "application/json");
  }

  void FrameRows(const httplib::Request& request, httplib::Response& response) {
    const std::string text = request.get_param_value("frame");
    std::int64_t frame = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frame);
    // The whole text must be one number that fits 64 bits: "12x", "+5" and a missing parameter
    // give 400, while "-1" parses and simply matches no row unless the file has one.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      response.status = 400;
      response.set_content("frame=N: expected a frame number\n", "text/plain; charset=utf-8");
      return;
    }
    const OpenedFile file = OpenBeneath(options_.SetDirectory, "tracks.csv");
    if (file.Fd < 0) {
      Refuse(request, response, "tracks.csv: " + file.Why);
      return;
    }
    std::string rows;
    std::string error;
    const bool read = ReadFrameRows(file.Fd, frame, &rows, &error);
    // The rows are already copied into a string, so the descriptor is closed before either outcome
    // is handled.
    close(file.Fd);
    if (!read) {
      Say(fmt::format("{}: {}", options_.SetDirectory, error));
      response.status = 500;
      response.set_content(error + "\n", "text/plain; charset=utf-8");
      return;
    }
    response.set_content(rows, "text/csv; charset=utf-8");
  }

  // Only references are kept, so the options and hooks must outlive the router.
  const ServeOptions& options_;
  const ServeHooks& hooks_;
  std::vector<std::string> allowedHosts_;
  std::mutex messageMutex_;
};

}  // namespace

// Judges the text alone and resolves no names. A bracketed "[::1]" is not recognised, so pass the
// address bare.
bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // In a mapped address the IPv4 part is the last four bytes, so byte 12 is its first octet.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

ServeStatus ServeOutputSet(const ServeOptions& options, const ServeHooks& hooks,
                           std::string* error) {
  if (!IsDirectory(options.SetDirectory)) {
    *error = fmt::format("{:?}: not a directory", options.SetDirectory);
    return ServeStatus::kRefused;
  }
  if (!IsDirectory(options.AssetsDirectory)) {
    *error = fmt::format("{:?}: the viewer's page is not there", options.AssetsDirectory);
    return ServeStatus::kRefused;
  }
  // Declared before the server, whose handler refers to it, so that it is destroyed after it.
  Router router(options, hooks);
  httplib::Server server;
  // Everything goes through the router ([\s\S]: a decoded path may hold any byte).
  server.Get(R"([\s\S]*)", [&router](const httplib::Request& request, httplib::Response& response) {
    router.Handle(request, response);
  });
  // SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, with which a
  // second server would bind a port in use and share its requests.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A browser keeps its connections open; a short keep-alive lets Stop end
  // the server within a second or so.
  server.set_keep_alive_timeout(1);

  // Cleared so that a failed bind which sets no errno does not report a stale one.
  errno = 0;
  int port = options.Port;
  if (port == 0) {
    port = server.bind_to_any_port(options.Host);
  } else if (!server.bind_to_port(options.Host, port)) {
    port = -1;
  }
  if (port < 0) {
    const int why = errno;
    *error = fmt::format("cannot listen on {}:{}{}", UrlHost(options.Host), options.Port,
                         why != 0 ? fmt::format(" ({})", std::strerror(why)) : "");
    return ServeStatus::kFailed;
  }
  // With port 0 the number is known only after binding, and the host list must be complete before
  // the listener thread starts.
  router.SetPort(port);
  if (hooks.Ready) hooks.Ready(fmt::format("http://{}:{}/", UrlHost(options.Host), port));

  std::atomic<bool> ended = false;
  std::thread listener([&server, &ended] {
    server.listen_after_bind();
    ended = true;
  });
  bool stopped = false;
  while (!ended) {
    if (hooks.Stop && hooks.Stop()) {
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // stop() acts only on a running server: wait for the listener to be
  // under way (it may not be yet when Stop said so at once).
  while (stopped && !ended && !server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) server.stop();
  // The thread refers to `server` and `ended`, so it must finish before they go out of scope;
  // destroying a joinable thread would terminate the process.
  listener.join();
  if (!stopped) {
    *error = fmt::format("the server on {}:{} ended by itself", UrlHost(options.Host), port);
    return ServeStatus::kFailed;
  }
  return ServeStatus::kStopped;
}

}  // namespace qv::qvhost
