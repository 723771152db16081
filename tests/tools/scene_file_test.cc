// SPDX-License-Identifier: Apache-2.0
// Atomic scene file writes: the new text or the old file, never half of one.
#include "tools/qvhost/scene/scene_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/mojo/streams.h"

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

// A fresh directory per test, removed afterwards.
class SceneFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test, so tests of this fixture can run at the same
    // time without touching each other's files.
    dir_ = fs::path(QV_BINARY_DIR) / "test_scratch" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an earlier run left behind if it ended before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Names in the directory other than `keep`: leftovers of a write.
  std::vector<std::string> Others(const std::string& keep) const {
    // The names come in no particular order, so callers should test for emptiness or sort them.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    }
    return names;
  }

  static std::string Read(const fs::path& p) {
    std::string text;
    // A failed read is recorded but does not stop the test; the caller then compares whatever text
    // there is.
    EXPECT_TRUE(ReadFileText(p.string(), text, nullptr));
    return text;
  }

  fs::path dir_;
};

TEST_F(SceneFileFixture, WritesAndReplacesKeepingTheMode) {
  const fs::path file = dir_ / "scene.json";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(file.string(), "first\n", &error)) << error;
  EXPECT_EQ(Read(file), "first\n");
  // A file that did not exist before is created with mode 0644.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // A mode other than that of a new file, so the second write shows whether the old file's mode is
  // carried over or reset to 0644.
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(file.string(), "second\n", &error)) << error;
  EXPECT_EQ(Read(file), "second\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(Others("scene.json").empty());
}

TEST_F(SceneFileFixture, ParentThatIsAFileFailsWithAMessage) {
  // Even as root nothing can be created under a regular file.
  const fs::path blocker = dir_ / "not_a_dir";
  // The stream is a temporary object, so the file is flushed and closed by the end of this
  // statement.
  std::ofstream(blocker) << "x";
  std::string error;
  EXPECT_FALSE(WriteFileAtomically((blocker / "scene.json").string(), "text", &error));
  EXPECT_NE(error.find("not_a_dir/scene.json"), std::string::npos) << error;
  // The failure comes when the temporary file is created, before the target itself is touched.
  EXPECT_NE(error.find("temporary"), std::string::npos) << error;
  EXPECT_EQ(Read(blocker), "x");
  // Joining an empty name leaves a path that ends in a slash and so names no file. The null error
  // pointer shows that a caller may decline the message.
  EXPECT_FALSE(WriteFileAtomically((dir_ / "").string(), "text", nullptr));
}

TEST_F(SceneFileFixture, FullMediumLeavesTheOldFileAndNoTemporary) {
  const fs::path file = dir_ / "scene.json";
  ASSERT_TRUE(WriteFileAtomically(file.string(), "old content\n", nullptr));
  // A file size limit makes write() fail with EFBIG as a full disk would,
  // for root too. The signal it raises is ignored for the duration.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 4096;
  // By default this signal ends the process, and the write would never get to return its error.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  // 100000 bytes against a limit of 4096, so the write can get partway before it fails, which is
  // the case that could leave half a file.
  const bool written = WriteFileAtomically(file.string(), std::string(100000, 'n'), &error);
  // The limit holds for the whole process, so it is lifted before the checks, whose output may
  // itself go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_EQ(Read(file), "old content\n");
  EXPECT_TRUE(Others("scene.json").empty());
}

TEST_F(SceneFileFixture, RecordsTextIsOneRecordALineAndReadsBack) {
  const nlohmann::json records = nlohmann::json::parse(R"([{"a":1},{"b":[0.1,2]}])");
  const std::string text = RecordsToText(records);
  // The brackets have lines of their own and the commas end the lines, so a change to one record
  // shows as a change to one line.
  EXPECT_EQ(text, "[\n{\"a\":1},\n{\"b\":[0.1,2]}\n]\n");
  EXPECT_EQ(nlohmann::json::parse(text), records);
  // An empty array is a special case on one line, with no blank line between the brackets.
  EXPECT_EQ(RecordsToText(nlohmann::json::array()), "[]\n");
  std::string missing;
  std::string error;
  EXPECT_FALSE(ReadFileText((dir_ / "absent").string(), missing, &error));
  EXPECT_NE(error.find("absent"), std::string::npos);
}

}  // namespace

}  // namespace qv::qvhost
