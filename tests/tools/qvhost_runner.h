// SPDX-License-Identifier: Apache-2.0
// Running the built qvhost program from a test: a directory per test, the exit status and both
// streams.
//
// Every test runs the program in a directory of its own under
// <build>/test-output/qvhost (tests run in parallel). Needs QV_BINARY_DIR,
// QV_SOURCE_DIR and QVHOST_PATH from the build.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qv::qvhost::test {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in directory `d`.
inline std::set<std::string> Names(const fs::path& d) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
  return names;
}

inline std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A fresh directory for the running test.
inline fs::path TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  fs::path dir = fs::path(QV_BINARY_DIR) / "test-output" / "qvhost" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline Result RunQvhost(const fs::path& dir, const std::vector<std::string>& args) {
  std::string command = ShellQuoted(QVHOST_PATH);
  for (const std::string& a : args) command += " " + ShellQuoted(a);
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  command += " >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string()) + " </dev/null";
  const int raw = std::system(command.c_str());
  Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

inline std::string Example(const char* name) {
  return std::string(QV_SOURCE_DIR) + "/examples/" + name + ".json";
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qv::qvhost::test
