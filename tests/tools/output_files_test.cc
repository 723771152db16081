// SPDX-License-Identifier: Apache-2.0
// The reference host's files: output sets swapped in whole, exclusive temporaries, stale ones
// removed and nothing else touched, PNGs that never follow a planted link, files watched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tools/qvhost/files/atomic_file.h"
#include "tools/qvhost/files/file_watch.h"
#include "tools/qvhost/files/output_set.h"
#include "tools/qvhost/files/temporary_directory.h"
#include "tools/qvhost/render/rgba_image.h"

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QV_BINARY_DIR) / "test_scratch" / "output_files" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::set<std::string> Names(const fs::path& d) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
    return names;
  }
  // A set holding `files` (name, text), committed into `out`.
  static bool CommitSet(const fs::path& out,
                        const std::vector<std::pair<std::string, std::string>>& files,
                        std::string* error) {
    OutputSet set;
    if (set.Begin(out.string(), error) != OutputSet::Status::kOk) return false;
    for (const auto& [name, text] : files) Write(set.PathOf(name), text);
    return set.Commit(error);
  }

  fs::path dir_;
};

TEST_F(OutputFilesTest, RecognisesTheFilesOfARunAndWhatEarlierRunsLeft) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {"tracks.csv", true},
      {"scene.gltf", true},
      {"scene.bin", true},
      {"preview_0000.png", true},
      {"preview_2147483647.png", true},
      {"tracks.csv.tmp.a1B2c3", true},
      {"scene.gltf.tmp.XyZ123", true},
      {"preview_0012.png.part", true},
      {".tracks.csv.qvhost-tmp.Ab12Cd", true},
      {".qvhost-temporary", true},
      {"preview_.png", false},
      {"preview_12a.png", false},
      {"tracks.csv.tmp.toolong1", false},
      {"scene.json", false},
      {"notes.txt", false},
      {".scene.gltf.qvhost-tmp.short", false},
      {"TRACKS.CSV", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOutputSetName(c.name), c.ours) << c.name;
}

// The old set or the new one, whole: files of the old set that the new
// one lacks (an earlier run's previews) go with it.
TEST_F(OutputFilesTest, ASetReplacesTheOldSetWhole) {
  const fs::path out = dir_ / "out";
  std::string error;
  ASSERT_TRUE(CommitSet(out, {{"tracks.csv", "old"}, {"preview_0001.png", "old"}}, &error))
      << error;
  ASSERT_TRUE(CommitSet(out, {{"tracks.csv", "new"}, {"scene.gltf", "new"}}, &error)) << error;
  EXPECT_EQ(Names(out), (std::set<std::string>{"tracks.csv", "scene.gltf"}));
  EXPECT_EQ(Read(out / "tracks.csv"), "new");
  // Nothing but the output directory beside it.
  EXPECT_EQ(Names(dir_), std::set<std::string>{"out"});
}

TEST_F(OutputFilesTest, AnAbandonedSetLeavesTheOldSetAndNoTemporary) {
  const fs::path out = dir_ / "out";
  std::string error;
  ASSERT_TRUE(CommitSet(out, {{"tracks.csv", "old"}}, &error)) << error;
  {
    OutputSet set;
    ASSERT_EQ(set.Begin(out.string(), &error), OutputSet::Status::kOk) << error;
    Write(set.PathOf("tracks.csv"), "half");
    EXPECT_EQ(Names(dir_).size(), 2u);  // the output and the set's directory
  }
  EXPECT_EQ(Read(out / "tracks.csv"), "old");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"out"});
}

// An output directory holding anything but a run's files is refused
// before anything is made, and left as it was.
TEST_F(OutputFilesTest, OutputDirectoriesWithOtherContentAreRefused) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& out);
  } cases[] = {
      {"a file of the user's", [](const fs::path& out) { Write(out / "notes.txt", "mine"); }},
      {"scene.gltf is a directory",
       [](const fs::path& out) { fs::create_directory(out / "scene.gltf"); }},
      {"a link named like an output",
       [](const fs::path& out) { fs::create_symlink("/etc/hostname", out / "tracks.csv"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    c.make(out);
    const std::set<std::string> before = Names(out);
    OutputSet set;
    std::string error;
    EXPECT_EQ(set.Begin(out.string(), &error), OutputSet::Status::kRefused);
    EXPECT_NE(error.find("not an output of qvhost run"), std::string::npos) << error;
    EXPECT_EQ(Names(out), before);
    EXPECT_EQ(Names(dir_), std::set<std::string>{"out"});
  }
  const fs::path file = dir_ / "plain";
  Write(file, "x");
  OutputSet set;
  std::string error;
  EXPECT_EQ(set.Begin(file.string(), &error), OutputSet::Status::kRefused);
  EXPECT_EQ(Read(file), "x");
}

// A temporary directory as a killed qvhost leaves it: marked, holding `files`.
void MakeStaleTemporary(const fs::path& dir, const std::vector<std::string>& files) {
  fs::create_directories(dir);
  std::ofstream(dir / kTemporaryMarker) << "qvhost";
  for (const std::string& f : files) std::ofstream(dir / f) << "left by a killed run";
}

// A killed run's directory (marked, its lock free) goes; a live run's
// (locked), one that is not marked, one holding a file of the user's, names
// that only look alike (an earlier version's, too long) and other files
// stay, whatever they are named.
TEST_F(OutputFilesTest, StaleTemporariesOfKilledRunsAreRemovedAndNothingElse) {
  const fs::path out = dir_ / "out";
  MakeStaleTemporary(dir_ / ".qvhost-tmp.Stale1", {"tracks.csv", "preview_0001.png"});
  MakeStaleTemporary(dir_ / ".qvhost-tmp.Alive1", {"tracks.csv"});
  const int live = open((dir_ / ".qvhost-tmp.Alive1").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
  fs::create_directories(dir_ / ".qvhost-tmp.NoMark");
  Write(dir_ / ".qvhost-tmp.NoMark" / "tracks.csv", "the user's");
  MakeStaleTemporary(dir_ / ".qvhost-tmp.Mixed1", {"tracks.csv"});
  Write(dir_ / ".qvhost-tmp.Mixed1" / "notes.txt", "the user's");
  Write(dir_ / ".qvhost-tmp.File01", "a file of the user's named like a temporary");
  MakeStaleTemporary(dir_ / ".qvhost-tmp.longer-name", {});
  MakeStaleTemporary(dir_ / ".out.qvhost-tmp.Stale2", {});
  Write(dir_ / "notes.txt", "mine");
  std::string error;
  ASSERT_TRUE(CommitSet(out, {{"tracks.csv", "new"}}, &error)) << error;
  close(live);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"out", ".qvhost-tmp.Alive1", ".qvhost-tmp.NoMark",
                                                ".qvhost-tmp.Mixed1", ".qvhost-tmp.File01",
                                                ".qvhost-tmp.longer-name", ".out.qvhost-tmp.Stale2",
                                                "notes.txt"}));
  EXPECT_EQ(Read(dir_ / ".qvhost-tmp.NoMark" / "tracks.csv"), "the user's");
  EXPECT_EQ(Read(dir_ / ".qvhost-tmp.Mixed1" / "notes.txt"), "the user's");
  EXPECT_EQ(Names(out), std::set<std::string>{"tracks.csv"});
}

TEST_F(OutputFilesTest, AtomicFilesReplaceWholeAndRemoveTheirStaleTemporaries) {
  const fs::path target = dir_ / "scene.json";
  Write(target, "old");
  MakeStaleTemporary(dir_ / ".qvhost-tmp.Stale1", {kTemporaryContent});
  Write(dir_ / ".scene.json.qvhost-tmp.Old123", "an earlier version's: not marked, kept");
  {
    AtomicFile file;
    std::string error;
    ASSERT_TRUE(file.Open(target.string(), &error)) << error;
    ASSERT_TRUE(file.Write("half", &error));
    // Abandoned: the old content stays, the temporary goes.
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"scene.json", ".scene.json.qvhost-tmp.Old123"}));
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(target.string(), "new", &error)) << error;
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"scene.json", ".scene.json.qvhost-tmp.Old123"}));
}

// Appends, space formatted in place (more than the buffer holds too),
// writes at offsets, gathered ones and the writeback started on the way
// all end in the file in order; FinishTogether leaves every file whole.
TEST_F(OutputFilesTest, BufferedAppendsInPlaceAndTogetherFinishedFilesKeepEveryByte) {
  const struct {
    const char* name;
    std::size_t pieceBytes;  // the size of each piece formatted in place
    int pieces;
  } kCases[] = {{"small pieces", 100, 30000}, {"a piece larger than the buffer", 3 << 20, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path a = dir_ / "a.txt";
    const fs::path b = dir_ / "b.bin";
    fs::remove(a);
    fs::remove(b);
    std::string expected;
    OutputFile fileA;
    OutputFile fileB;
    std::string error;
    ASSERT_TRUE(fileA.Create(a.string(), &error)) << error;
    ASSERT_TRUE(fileB.Create(b.string(), &error)) << error;
    for (int i = 0; i < c.pieces; ++i) {
      const std::string head = "<" + std::to_string(i) + ">";
      ASSERT_TRUE(fileA.Write(head, &error)) << error;
      char* p = fileA.AppendSpace(c.pieceBytes + 8, &error);
      ASSERT_NE(p, nullptr) << error;
      // Scratch past the kept bytes is allowed and must not show.
      std::memset(p, 'a' + i % 26, c.pieceBytes + 8);
      fileA.Appended(p + c.pieceBytes);
      expected += head + std::string(c.pieceBytes, static_cast<char>('a' + i % 26));
    }
    const std::string block(1 << 20, 'z');
    ASSERT_TRUE(fileB.WriteAt(0, block.data(), block.size(), &error)) << error;
    ASSERT_TRUE(fileB.WriteAt(block.size(), "end", 3, &error)) << error;
    // Gathered: runs of adjacent pieces (more than IOV_MAX of them), a gap
    // between runs, a piece written over.
    std::vector<OutputFile::Piece> pieces;
    const std::string digits = "0123456789";
    for (std::uint64_t k = 0; k < 3000; ++k) pieces.push_back({8 * k, digits.data() + k % 3, 8});
    pieces.push_back({4 * block.size(), "far", 3});
    pieces.push_back({5, "XY", 2});
    ASSERT_TRUE(fileB.WriteAt(pieces, &error)) << error;
    std::string gathered(4 * block.size() + 3, '\0');
    for (const OutputFile::Piece& piece : pieces) {
      gathered.replace(piece.Offset, piece.Bytes, static_cast<const char*>(piece.Data),
                       piece.Bytes);
    }
    const std::string expectedB = gathered.substr(0, std::size_t{8} * 3000) +
                                  block.substr(std::size_t{8} * 3000) + "end" +
                                  gathered.substr(block.size() + 3);
    EXPECT_EQ(fileA.Size(), expected.size());
    ASSERT_TRUE(FinishTogether({&fileA, &fileB}, &error)) << error;
    EXPECT_TRUE(Read(a) == expected) << "a.txt differs";
    EXPECT_TRUE(Read(b) == expectedB) << "b.bin differs";
  }
}

// A link planted where the old writer put its temporary, or at the target
// itself, is never written through: the victim keeps its content.
TEST_F(OutputFilesTest, PngWritesNeverFollowAPlantedLink) {
  RgbaImage image;
  image.Width = 4;
  image.Height = 3;
  image.Pixels.assign(std::size_t{4} * 3 * 4, 200);
  const fs::path victim = dir_ / "victim.txt";
  Write(victim, "precious");
  const fs::path png = dir_ / "preview_0000.png";
  fs::create_symlink(victim, dir_ / "preview_0000.png.part");
  std::string error;
  ASSERT_TRUE(WritePng(image, png.string(), &error)) << error;
  EXPECT_EQ(Read(victim), "precious");
  EXPECT_EQ(Read(png).substr(1, 3), "PNG");

  fs::remove(png);
  fs::create_symlink(victim, png);
  ASSERT_TRUE(WritePng(image, png.string(), &error)) << error;
  EXPECT_EQ(Read(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(png));
  EXPECT_EQ(Read(png).substr(1, 3), "PNG");
}

// A watched file's changes wake the watch however they are made (written
// in place, renamed over it, its attributes changed, deleted); what else happens in its
// directory (an output set written beside the scene) does not. Each event
// is queued when its call returns, so a wait of no time sees it.
TEST_F(OutputFilesTest, AWatchWakesForTheWatchedFileAlone) {
  const fs::path scene = dir_ / "scene.json";
  Write(scene, "{}");
  FileWatch watch;
  std::string error;
  ASSERT_TRUE(watch.Add(scene.string(), &error)) << error;
  struct Case {
    const char* name;
    std::function<void()> act;
    FileWatch::Event expected;
  } cases[] = {
      {"nothing", [] {}, FileWatch::Event::kTimedOut},
      {"another file written", [&] { Write(dir_ / "scene.json.bak", "x"); },
       FileWatch::Event::kTimedOut},
      {"an output set made beside it",
       [&] {
         fs::create_directories(dir_ / "out");
         Write(dir_ / "out" / "tracks.csv", "x");
         fs::rename(dir_ / "out", dir_ / "out2");
       },
       FileWatch::Event::kTimedOut},
      {"written in place", [&] { Write(scene, "{\"a\": 1}"); }, FileWatch::Event::kChanged},
      {"renamed over",
       [&] {
         Write(dir_ / "next", "{}");
         fs::rename(dir_ / "next", scene);
       },
       FileWatch::Event::kChanged},
      {"its mode changed",
       [&] { fs::permissions(scene, fs::perms::owner_read | fs::perms::owner_write); },
       FileWatch::Event::kChanged},
      {"deleted", [&] { fs::remove(scene); }, FileWatch::Event::kChanged},
      {"made again", [&] { Write(scene, "{}"); }, FileWatch::Event::kChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(watch.Wait(0, 0, &error), c.expected) << error;
    // Each change is taken once.
    EXPECT_EQ(watch.Wait(0, 0, &error), FileWatch::Event::kTimedOut) << error;
  }

  // A directory that is missing cannot be watched; one that goes ends the watch.
  FileWatch nowhere;
  EXPECT_FALSE(nowhere.Add((dir_ / "missing" / "scene.json").string(), &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  fs::create_directories(dir_ / "sub");
  FileWatch gone;
  ASSERT_TRUE(gone.Add((dir_ / "sub" / "scene.json").string(), &error)) << error;
  fs::remove(dir_ / "sub");
  EXPECT_EQ(gone.Wait(0, 0, &error), FileWatch::Event::kFailed);
  EXPECT_NE(error.find("the watched directory was removed or moved"), std::string::npos) << error;
}

}  // namespace

}  // namespace qv::qvhost
