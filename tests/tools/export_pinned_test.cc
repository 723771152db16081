// SPDX-License-Identifier: Apache-2.0
// The export's output set pinned byte for byte: tracks.csv, scene.gltf and scene.bin of a few runs.
//
// The hashes (FNV-1a, 64 bits) and sizes were taken from the export as it
// was before its number formatting, buffers and syncing were made faster;
// a change of any byte fails here. A change of the output on purpose
// updates them in the same commit. tracks.csv is pinned twice: its columns
// up to up_z with the pins of that time (the geographic columns after them
// leave those bytes as they were), and whole, with the geographic columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/build_plugins.h"
#include "tests/support/generated_scenes.h"
#include "tools/qvhost/export/run_export.h"
#include "tools/qvhost/scene/scene.h"
#include "tools/qvhost/scene/scene_file.h"
#include "tools/qvhost/scene/scene_loader.h"

namespace qv::qvhost {

namespace fs = std::filesystem;

namespace {

struct Pin {
  std::uint64_t hash;
  std::uintmax_t bytes;
};

struct Case {
  const char* name;
  const char* example;  // examples/<example>.json, or "movers", "blocks": the scenes above
  int first;            // -1: the scene's own range
  int last;
  Pin csv;  // tracks.csv without its last six columns (the geographic ones)
  Pin csvWhole;
  Pin gltf;
  Pin bin;
};

std::uint64_t Fnv1a(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t hash = 0xcbf29ce484222325u;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 0x100000001b3u;
    }
  }
  return hash;
}

// FNV-1a of `text`.
std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

// tracks.csv's text without the last six fields of each line (the geographic columns; no
// field of theirs holds a comma, so the sixth comma from a line's end is where they begin).
std::string WithoutGeographicColumns(const fs::path& csv) {
  std::ifstream in(csv, std::ios::binary);
  std::string out;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t cut = line.size();
    for (int k = 0; k < 6; ++k) cut = line.rfind(',', cut - 1);
    out.append(line, 0, cut);
    out += '\n';
  }
  return out;
}

std::string Hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

// 40 movers, each driving a camera of its own round a point (the export
// benchmark's scene, smaller): positions and axes change every frame, and
// every mover's row repeats its camera's numbers.
std::string MoversDrivingCameras() { return qv::test::MoversDrivingCamerasScene(40, 143); }

// 2,000 objects at rest (every seventh scaled) and 5 movers with their
// cameras after the first of them, over 240 frames: more than one block
// of frames (a block holds 16 MB worth, here about 200 frames), and scale
// tracks that move down over those dropped.
std::string ManyObjectsInBlocks() {
  std::string objects;
  for (int i = 0; i < 2000; ++i) {
    if (i == 10) {
      for (int m = 0; m < 5; ++m) {
        const std::string n = std::to_string(m);
        qv::test::AppendMoverDrivingCamera(objects, n, n, "10");
        objects += ",";
      }
    }
    // Every seventh twice its size: scale tracks among tracks without.
    const std::string x = std::to_string(i);
    objects += "{\"type\":\"Object\",\"name\":\"Rest " + x + "\",";
    objects += i % 7 == 3 ? "\"matrix\":[[2,0,0,0],[0,2,0,0],[0,0,2,0],[" + x + ",0,6371000,1]]}"
                          : "\"position\":[" + x + ",0,6371000]}";
    if (i + 1 < 2000) objects += ",";
  }
  return "{\"frameRate\":24,\"frames\":[0,239],\"objects\":[" + objects + "]}";
}

TEST(ExportPinned, OutputSetsAreUnchangedByteForByte) {
  const Case kCases[] = {
      {"orbit",
       "orbit",
       -1,
       -1,
       {0x50266f90d66a1d04u, 1437365},
       {0x766153a3b447ec9eu, 1838446},
       {0xe3a85d8af87512a9u, 5913},
       {0x51f3df20c7fc4f20u, 395520}},
      // Again in the same process: what is kept between exports (the
      // ground grid) gives the same bytes.
      {"orbit again",
       "orbit",
       -1,
       -1,
       {0x50266f90d66a1d04u, 1437365},
       {0x766153a3b447ec9eu, 1838446},
       {0xe3a85d8af87512a9u, 5913},
       {0x51f3df20c7fc4f20u, 395520}},
      // The same first frame (so the same local frame), a smaller extent:
      // a smaller ground.
      {"orbit frames 0-99",
       "orbit",
       0,
       99,
       {0x49403c6c9b048d60u, 99293},
       {0xfe788c5598075e71u, 126970},
       {0x24551eb447eb6765u, 5868},
       {0xa94860b745c22c26u, 207920}},
      // A part of the whole: its glTF has the whole run's origin and times
      // (from frame 0), re-pinned when parts became slices of the whole.
      {"orbit frames 3-7",
       "orbit",
       3,
       7,
       {0x3a2a830b3dd3df9fu, 5162},
       {0x9c0d645b70516861u, 6586},
       {0x36b082748132bcf1u, 5932},
       {0x53cab4845d6cb343u, 194620}},
      {"flight",
       "flight",
       -1,
       -1,
       {0xb9bf4ff122381268u, 1516635},
       {0x1d6fca7d110dcd51u, 2055374},
       {0xc593c22d691426f4u, 6941},
       {0x1750d0725e474397u, 384192}},
      {"path in position mode",
       "path_position_mode",
       -1,
       -1,
       {0x0b1d70e8869897e8u, 226800},
       {0xe95e15fda08f0785u, 314127},
       {0x402c3625cf413602u, 6964},
       {0x6d4514e93464bfdfu, 233472}},
      {"legacy set",
       "legacy_set1",
       -1,
       -1,
       {0xfd0112abced62e1du, 43596},
       {0xaf03fd95f1eb534cu, 57897},
       {0x8b3e1427dfc21d69u, 5073},
       {0x6eb191f7f9c02f79u, 198144}},
      {"40 movers driving cameras",
       "movers",
       -1,
       -1,
       {0x32e17665ece510f0u, 3763995},
       {0x1b575ae7635f52a3u, 4958215},
       {0x64a5b2955843c590u, 71350},
       {0xecb3a458a6b88a0du, 586176}},
      {"blocks of frames",
       "blocks",
       -1,
       -1,
       {0x660f3c9af8f371c8u, 35480492},
       {0x32799fe5d5f43dd8u, 78041015},
       {0x51ee8754c8ef68e6u, 1913949},
       {0xa9d7bfc005d78070u, 19476480}},
  };
  const fs::path root = fs::path(QV_BINARY_DIR) / "test_scratch" / "export_pinned";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string example = c.example;
    std::string text = example == "movers" ? MoversDrivingCameras() : ManyObjectsInBlocks();
    std::string error;
    if (example != "movers" && example != "blocks") {
      ASSERT_TRUE(ReadFileText(std::string(QV_SOURCE_DIR) + "/examples/" + c.example + ".json",
                               text, &error))
          << error;
    }
    auto scene = LoadSceneText(BuildPlugins(), text, "pinned.json", &error);
    ASSERT_NE(scene, nullptr) << error;
    const fs::path out = root / c.example;
    fs::remove_all(out);
    fs::create_directories(out);
    ExportRequest request;
    request.First = c.first < 0 ? scene->FirstFrame : c.first;
    request.Last = c.first < 0 ? scene->LastFrame : c.last;
    ASSERT_EQ(ExportFrames(*scene, request, out.string(), &error), ExportStatus::kDone) << error;
    const std::string oldColumns = WithoutGeographicColumns(out / "tracks.csv");
    EXPECT_EQ(Hex(Fnv1a(oldColumns)), Hex(c.csv.hash)) << "tracks.csv up to up_z";
    EXPECT_EQ(oldColumns.size(), c.csv.bytes) << "tracks.csv up to up_z";
    for (const auto& [file, pin] :
         {std::pair{"tracks.csv", c.csvWhole}, {"scene.gltf", c.gltf}, {"scene.bin", c.bin}}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(Hex(Fnv1a(out / file)), Hex(pin.hash));
      EXPECT_EQ(fs::file_size(out / file), pin.bytes);
    }
  }
  fs::remove_all(root);
}

}  // namespace

}  // namespace qv::qvhost
