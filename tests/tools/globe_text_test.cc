// SPDX-License-Identifier: Apache-2.0
// Tests of what the globe documents are written with: SlottedText's layout over many blocks,
// and UTC instants read, added to and written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/qvhost/export/slotted_text.h"
#include "tools/qvhost/export/utc_time.h"
#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so newline translation can't hide a layout
// error. A file that can't be opened reads as an empty string, which never equals the expected
// text, since that holds the fixed texts even with no frames.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two regions of different slots between fixed texts, over runs that take one block, many
// blocks with a partial last one, and no frame at all: the file is the texts and each frame's
// entry padded to its slot, in order, whatever the blocks.
TEST(SlottedText, LaysOutTextsAndSlotsOverAnyNumberOfBlocks) {
  struct Case {
    const char* name;
    std::int64_t frames;
    // One frame takes 8 + 12 = 20 bytes over both regions, so the third case's 800 bytes hold 40
    // frames and its 1000 frames fill exactly 25 blocks. In the second case, 100 frames in blocks
    // of 16 leave 4 for the last.
    std::size_t blockBytes;
  } cases[] = {
      {"one block", 10, 1u << 20},
      {"blocks of 16 frames, the last partial", 100, 1},
      {"blocks of 40 frames", 1000, std::size_t{40} * (8 + 12)},
      {"no frames", 0, 1u << 20},
  };
  const fs::path dir = fs::path(QV_BINARY_DIR) / "test_scratch" / "slotted_text";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is built from both numbers, so a new case must differ from the others in at least
    // one of them to get its own file.
    const fs::path path = dir / (std::to_string(c.frames) + "-" + std::to_string(c.blockBytes));
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Create(path.string(), &error)) << error;
    // Texts and regions are added in the order they take in the file, all before Begin is given
    // the frame count.
    SlottedText text(c.blockBytes);
    text.AddText("[\n");
    const int a = text.AddRegion(8);
    text.AddText("]\n[\n");
    const int b = text.AddRegion(12);
    text.AddText("]\n");
    ASSERT_TRUE(text.Begin(file, c.frames, &error)) << error;
    std::string expectedA;
    std::string expectedB;
    for (std::int64_t f = 0; f < c.frames; ++f) {
      // Entries must leave room in their slot for the newline and the scratch written below. The
      // longest here are three characters in region a, where 3 + 5 just fills the 8 bytes, and
      // five in region b ("f6993").
      const std::string entryA = std::to_string(f % 1000);
      const std::string entryB = "f" + std::to_string(f * 7);
      // The regions are filled in turn, frame by frame, though the file holds all of a before b;
      // hence the two expected strings, joined only at the end. A slot's last byte is the newline:
      // frame 7 gives "7" and six spaces in a, "f49" and eight spaces in b.
      for (const auto& [region, entry, slot, expected] :
           {std::tuple{a, entryA, 8, &expectedA}, {b, entryB, 12, &expectedB}}) {
        char* p = text.Slot(region);
        p = std::copy(entry.begin(), entry.end(), p);
        // Scratch past the entry, as WriteShortest may leave: the padding covers it.
        std::fill_n(p, 5, '#');
        ASSERT_TRUE(text.Filled(region, p, &error)) << error;
        *expected +=
            entry + std::string(static_cast<std::size_t>(slot) - 1 - entry.size(), ' ') + "\n";
      }
    }
    ASSERT_TRUE(text.Finish(&error)) << error;
    ASSERT_TRUE(file.Finish(&error)) << error;
    std::string expected = "[\n";
    expected.append(expectedA).append("]\n[\n").append(expectedB).append("]\n");
    EXPECT_EQ(Read(path), expected);
  }
  // Reached only when no ASSERT has returned early, so a fatal failure leaves the files there to
  // look at until the next run clears them.
  fs::remove_all(dir);
}

// An offset is subtracted to reach UTC: 08:30 at +02:00 is 06:30Z, 7200 s before the same clock
// time in UTC, and -0530 is 19800 s after it.
TEST(UtcTime, ReadsIsoTimesAndRefusesOthers) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    std::int64_t seconds;  // since 1970 (from the calendar, as Python's datetime gives them)
    double fraction;
  } cases[] = {
      {"the default epoch", "2000-01-01T12:00:00Z", true, 946728000, 0.0},
      {"a fraction", "2024-06-21T08:30:00.25Z", true, 1718958600, 0.25},
      {"an offset east", "2024-06-21T08:30:00+02:00", true, 1718951400, 0.0},
      {"an offset west, no colon", "2024-06-21T08:30:00-0530", true, 1718978400, 0.0},
      {"a leap day", "2024-02-29T00:00:00Z", true, 1709164800, 0.0},
      {"before 1970", "1969-12-31T23:59:59Z", true, -1, 0.0},
      {"no zone", "2024-06-21T08:30:00", false, 0, 0.0},
      {"not a day", "2023-02-29T00:00:00Z", false, 0, 0.0},
      {"a leap second", "2016-12-31T23:59:60Z", false, 0, 0.0},
      {"a date only", "2024-06-21", false, 0, 0.0},
      {"trailing text", "2024-06-21T08:30:00Zx", false, 0, 0.0},
      {"an empty fraction", "2024-06-21T08:30:00.Z", false, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UtcInstant t;
    std::string error;
    EXPECT_EQ(ParseUtc(c.text, &t, &error), c.ok) << error;
    // For a refused text only the message is checked; the case's zeros for seconds and fraction
    // are fillers.
    if (!c.ok) {
      EXPECT_NE(error.find("expected a UTC time"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(t.Seconds, c.seconds);
    EXPECT_DOUBLE_EQ(t.Fraction, c.fraction);
  }
}

// 1/24 s is 0.0416666..., so the same instant ends in .041667 to the nearest microsecond and
// .041666 rounded down. Rounding 0.9999999 up must carry into the seconds, and the fraction then
// disappears from the text.
TEST(UtcTime, WritesTimesRoundedToMicroseconds) {
  const UtcInstant epoch{946728000, 0.0};
  struct Case {
    const char* name;
    UtcInstant t;
    Rounding rounding;
    const char* text;
  } cases[] = {
      {"whole seconds", epoch, Rounding::kNearest, "2000-01-01T12:00:00Z"},
      {"frame 1 at 24 fps", AddSeconds(epoch, 1.0 / 24), Rounding::kNearest,
       "2000-01-01T12:00:00.041667Z"},
      {"rounded down", AddSeconds(epoch, 1.0 / 24), Rounding::kDown, "2000-01-01T12:00:00.041666Z"},
      {"up into the next second", {0, 0.9999999}, Rounding::kUp, "1970-01-01T00:00:01Z"},
      {"trailing zeros left out", AddSeconds(epoch, 0.5), Rounding::kNearest,
       "2000-01-01T12:00:00.5Z"},
      {"a day and more later", AddSeconds(epoch, 86400 * 366 + 3661.25), Rounding::kNearest,
       "2001-01-01T13:01:01.25Z"},
      {"before 1970", {-1, 0.0}, Rounding::kNearest, "1969-12-31T23:59:59Z"},
      {"a million frames at 24 fps", AddSeconds(epoch, 999999 / 24.0), Rounding::kNearest,
       "2000-01-01T23:34:26.625Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatUtc(c.t, c.rounding), c.text);
  }
}

}  // namespace

}  // namespace qv::qvhost
