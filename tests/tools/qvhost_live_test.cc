// SPDX-License-Identifier: Apache-2.0
// Tests of qvhost as a running process: watch following a scene's edits (and serving them with
// --view), and render and save stopped by a signal.
//
// Each test starts the built program as a child with its output on pipes
// and reads them as it goes; every wait is bounded (kPatience), and each
// step waits for what the program says, never for a time to pass.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "qvhost_runner.h"

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

using namespace test;

// The longest any one step may take, seconds (the sanitizers' build is slow).
constexpr double kPatience = 120.0;

// qvhost running as a child, its stdout and stderr read through pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<char*> argv;
      std::string program = QVHOST_PATH;
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      execv(QVHOST_PATH, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    fds_[0] = out[0];
    fds_[1] = err[0];
  }
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // What it wrote so far on stdout and stderr.
  const std::string& Out() const { return text_[0]; }
  const std::string& Err() const { return text_[1]; }

  // Reads until `count` occurrences of `text` are in its stdout (or, with
  // `onErr`, its stderr), or both streams end, or kPatience passes.
  bool WaitFor(const std::string& text, int count = 1, bool onErr = false) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
    while (Occurrences(text_[onErr ? 1 : 0], text) < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
    return true;
  }
  bool WaitForErr(const std::string& text, int count = 1) { return WaitFor(text, count, true); }

  void Signal(int signal) { kill(pid_, signal); }

  // Its exit status once both streams end (-1 when it was killed by a
  // signal or took longer than kPatience).
  int Finish() {
    while (fds_[0] >= 0 || fds_[1] >= 0) {
      if (!ReadSome(static_cast<int>(kPatience * 1000))) break;
    }
    int raw = 0;
    if (waitpid(pid_, &raw, 0) != pid_) return -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status_;
  }

 private:
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  }

  // One read from whichever stream has something within `ms`; false when
  // nothing came (or both streams ended).
  bool ReadSome(int ms) {
    pollfd p[2];
    int n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds_[i] < 0) continue;
      p[n] = {fds_[i], POLLIN, 0};
      which[n++] = i;
    }
    if (n == 0 || poll(p, static_cast<nfds_t>(n), ms) <= 0) return false;
    for (int k = 0; k < n; ++k) {
      if ((p[k].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds_[which[k]], buffer, sizeof buffer);
      if (got <= 0) {
        close(fds_[which[k]]);
        fds_[which[k]] = -1;
      } else {
        text_[which[k]].append(buffer, static_cast<std::size_t>(got));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  std::string text_[2];
  int status_ = -1;
};

// A camera placed by a mover at a world point x metres along +x: the
// tracks say where, so each edit shows in them.
std::string CameraScene(int x) {
  return "{\"frames\": [0, 4], \"objects\": [\n"
         "  {\"type\": \"Camera\", \"name\": \"Cam\", \"camera\": {\"fov\": 40}},\n"
         "  {\"type\": \"QV_Mover\", \"name\": \"Mover\", \"refs\": {\"Object\": \"Cam\"},\n"
         "   \"params\": {\"Position relative to/Offset\": [" +
         std::to_string(x) + ", 7000000, 0]}}]}\n";
}

// Replaces `path` as editors save: a new file renamed over it.
void SaveByRename(const fs::path& path, const std::string& text) {
  const fs::path next = path.string() + ".new";
  WriteText(next, text);
  fs::rename(next, path);
}

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// watch: the first set, an edit saved by rename and one written in place
// each give a new set; a bad edit says why and leaves the set as it was;
// SIGTERM ends the watch with 143, saying so, the last good set in place.
TEST(QvhostWatch, EachEditGivesANewSetAndABadOneKeepsTheLast) {
  const fs::path dir = TestDir();
  const fs::path scene = dir / "scene.json";
  const fs::path out = dir / "out";
  WriteText(scene, CameraScene(1111));
  Child watch({"watch", scene.string(), "-o", out.string()});
  ASSERT_TRUE(watch.Started());
  const std::string summary = ": frames 0-4, 2 objects -> ";

  ASSERT_TRUE(watch.WaitFor(summary)) << watch.Out() << watch.Err();
  EXPECT_NE(watch.Err().find("watching "), std::string::npos) << watch.Err();
  const std::string first = ReadText(out / "tracks.csv");
  EXPECT_NE(first.find(",1111,"), std::string::npos) << first;

  SaveByRename(scene, CameraScene(2222));
  ASSERT_TRUE(watch.WaitFor(summary, 2)) << watch.Out() << watch.Err();
  EXPECT_NE(watch.Err().find("changed: running it again"), std::string::npos) << watch.Err();
  const std::string second = ReadText(out / "tracks.csv");
  EXPECT_NE(second.find(",2222,"), std::string::npos) << second;
  EXPECT_EQ(second.find(",1111,"), std::string::npos) << second;
  const std::set<std::string> set = Entries(out);

  // A bad edit, written in place: its error, the set untouched, nothing
  // left beside it.
  WriteText(scene, "{\"frames\": [0, 4], \"objects\": [\n  {\"type\": \"QV_Mover\",,}]}\n");
  ASSERT_TRUE(watch.WaitForErr("the output set is as it was")) << watch.Err();
  EXPECT_NE(watch.Err().find("scene.json: not JSON"), std::string::npos) << watch.Err();
  EXPECT_EQ(ReadText(out / "tracks.csv"), second);
  EXPECT_EQ(Entries(out), set);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"out", "scene.json"}))
      << "only the scene and its set";

  // Mended in place: the next set.
  WriteText(scene, CameraScene(3333));
  ASSERT_TRUE(watch.WaitFor(summary, 3)) << watch.Out() << watch.Err();
  EXPECT_NE(ReadText(out / "tracks.csv").find(",3333,"), std::string::npos);

  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Finish(), 143) << watch.Err();
  EXPECT_NE(watch.Err().find("stopped by SIGTERM; "), std::string::npos) << watch.Err();
  EXPECT_NE(watch.Err().find("holds the last good set"), std::string::npos) << watch.Err();
  EXPECT_NE(ReadText(out / "tracks.csv").find(",3333,"), std::string::npos);
}

// One GET of `path` from the loopback server at `port`: the body, or empty.
std::string HttpGet(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        response.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  close(fd);
  const std::size_t body = response.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : response.substr(body + 4);
}

// The change token of the set a viewer serves (serve.h: /api/set).
std::string SetToken(int port) {
  const std::string answer = HttpGet(port, "/api/set");
  const std::size_t at = answer.find("\"token\":\"");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 9;
  return answer.substr(start, answer.find('"', start) - start);
}

// watch --view: from the first good set on, the set is served to the
// browser; each run that replaces it changes the token the page reloads
// by (the page's own reload is the viewer's tests'); Ctrl-C ends both.
TEST(QvhostWatch, WithViewTheServedSetFollowsEachRun) {
  const fs::path dir = TestDir();
  const fs::path scene = dir / "scene.json";
  const fs::path page = dir / "page";
  fs::create_directories(page);
  WriteText(page / "index.html", "<!doctype html><title>page</title>\n");
  WriteText(scene, CameraScene(1111));
  Child watch({"watch", scene.string(), "-o", (dir / "out").string(), "--view", "--port", "0",
               "--assets", page.string()});
  ASSERT_TRUE(watch.Started());
  ASSERT_TRUE(watch.WaitFor("http://127.0.0.1:")) << watch.Out() << watch.Err();
  ASSERT_TRUE(watch.WaitFor("/\n")) << watch.Out();
  const std::string url = watch.Out().substr(watch.Out().find("http://127.0.0.1:"));
  const int port = std::atoi(url.c_str() + std::strlen("http://127.0.0.1:"));
  ASSERT_GT(port, 0) << url;
  EXPECT_NE(HttpGet(port, "/").find("<title>page</title>"), std::string::npos);
  const std::string first = SetToken(port);
  ASSERT_FALSE(first.empty()) << HttpGet(port, "/api/set");
  EXPECT_NE(HttpGet(port, "/set/tracks.csv").find(",1111,"), std::string::npos);

  SaveByRename(scene, CameraScene(2222));
  ASSERT_TRUE(watch.WaitFor(": frames 0-4, 2 objects -> ", 2)) << watch.Out() << watch.Err();
  const std::string second = SetToken(port);
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_NE(HttpGet(port, "/set/tracks.csv").find(",2222,"), std::string::npos);

  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Finish(), 130) << watch.Err();
  EXPECT_NE(watch.Err().find("stopped by SIGINT; "), std::string::npos) << watch.Err();
}

// A scene of many movers: long enough to load and evaluate that a signal
// sent when the program says it has loaded the scene arrives while it
// still works.
std::string ManyMovers(int count) {
  std::string text = "{\"frames\": [0, 0], \"objects\": [\n";
  for (int i = 0; i < count; ++i) {
    text += std::string(i > 0 ? ",\n" : "") +
            "{\"type\": \"QV_Mover\", \"params\": {\"Position relative to/Offset\": [" +
            std::to_string(i) + ", 6400000, 0]}}";
  }
  return text + "]}\n";
}

// render and save stopped by SIGINT or SIGTERM while they work: the exit
// status run gives (130, 143), a message saying so, and nothing written:
// the file they were to write is as it was, and no temporary is left.
TEST(QvhostStops, RenderAndSaveStopCleanlyOnASignal) {
  const fs::path dir = TestDir();
  const fs::path scene = dir / "many.json";
  WriteText(scene, ManyMovers(40000));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* after;  // sent once stderr says this
    int signal;
    int status;
    const char* target;
  } cases[] = {
      {"render, SIGINT while it evaluates and draws",
       {"-v", "render", scene.string(), "-f", "last", (dir / "frame.png").string()},
       "40000 objects, frames 0-0",
       SIGINT,
       130,
       "frame.png"},
      {"save, SIGTERM while it loads and writes",
       {"-v", "save", scene.string(), (dir / "saved.json").string()},
       "modules from ",
       SIGTERM,
       143,
       "saved.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier file stands for what must stay as it was.
    WriteText(dir / c.target, "earlier");
    Child child(c.args);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForErr(c.after)) << child.Err();
    child.Signal(c.signal);
    EXPECT_EQ(child.Finish(), c.status) << child.Out() << child.Err();
    EXPECT_NE(child.Err().find(std::string("qvhost: stopped by ") +
                               (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + "; "),
              std::string::npos)
        << child.Err();
    EXPECT_NE(child.Err().find(std::string(c.target) + "\" is as it was"), std::string::npos)
        << child.Err();
    EXPECT_EQ(child.Out(), "");
    EXPECT_EQ(ReadText(dir / c.target), "earlier");
    for (const std::string& name : Entries(dir)) {
      EXPECT_EQ(name.find(".qvhost-tmp."), std::string::npos) << name;
    }
  }
}

}  // namespace

}  // namespace qv::qvhost
