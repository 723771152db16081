// SPDX-License-Identifier: Apache-2.0
// Replays the kept fuzz inputs through the fuzz target's own entry function, in the ordinary
// builds.
//
// The executable is built once per target with that target's source
// (fuzz/<target>.cc); QV_CORPUS_DIRS names the folders to replay, separated
// by '|' (fuzz/corpus/<target>, and the example scenes for the scene
// target). An input that breaks an invariant aborts inside the entry
// function with the invariant's message; the input's name is printed first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  const std::string dirs = QV_CORPUS_DIRS;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find('|', start), dirs.size());
    const std::filesystem::path dir = dirs.substr(start, end - start);
    if (std::filesystem::is_directory(dir)) {
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    }
    start = end + 1;
  }
  std::sort(files.begin(), files.end());
  return files;
}

// QV_CORPUS_SUITE names the suite after the target, so that the two
// replays are told apart.
TEST(QV_CORPUS_SUITE, EveryKeptInputKeepsTheInvariants) {
  const std::vector<std::filesystem::path> files = CorpusFiles();
  ASSERT_FALSE(files.empty()) << "no inputs in " << QV_CORPUS_DIRS;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << file;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s\n", file.string().c_str());
    // The entry function checks the invariants itself and aborts on a
    // violation (its result is always 0, by libFuzzer's rules).
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

}  // namespace
