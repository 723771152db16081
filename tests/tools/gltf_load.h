// SPDX-License-Identifier: Apache-2.0
// Reading a scene.gltf a test has run into being, with tinygltf, as a reader of the file does.
#pragma once

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <filesystem>
#include <string>

namespace qv::qvhost::test {

// Loads the glTF document `file` (its buffers beside it) into *model; a
// failure carries tinygltf's error.
inline ::testing::AssertionResult LoadGltf(const std::filesystem::path& file,
                                           tinygltf::Model* model) {
  tinygltf::TinyGLTF loader;
  std::string error;
  std::string warning;
  if (loader.LoadASCIIFromFile(model, &error, &warning, file.string())) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << error;
}

}  // namespace qv::qvhost::test
