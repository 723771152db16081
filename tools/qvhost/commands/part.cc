// SPDX-License-Identifier: Apache-2.0
// Parts of a split run: even ranges, "I/N", the scene's hash, part.json read back.
#include "tools/qvhost/commands/part.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>

#include "tools/qvhost/files/input_file.h"

namespace qv::qvhost::commands {

namespace {

// part.json is small (its size grows with the objects only); a larger
// file is not one qvhost wrote.
constexpr std::uint64_t kMaxPartJsonBytes = 256u << 20;

// Signs are refused up front, and from_chars skips no blanks, so " 3", "3 " and "3x" fail, while
// "007" reads as 7. A number too large for 64 bits comes back as an error in `ec`. `out` is
// written only on success.
bool ParsePositive(std::string_view text, std::int64_t* out) {
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1) return false;
  *out = v;
  return true;
}

}  // namespace

// For frames 0-9 in 3 parts, `each` is 3 and `longer` is 1, which gives 0-3, 4-6 and 7-9. A
// `count` of 0 would divide by zero, and a `count` above the number of frames would give the last
// parts no frame (Last one below First), so callers check both first.
FrameSpan PartOf(const FrameSpan& whole, std::int64_t index, std::int64_t count) {
  const std::int64_t frames = whole.Frames();
  const std::int64_t each = frames / count;
  const std::int64_t longer = frames % count;  // the first `longer` parts hold one more
  const std::int64_t k = index - 1;
  // min(k, longer) is the number of extra frames the parts before this one took: in the example
  // above, part 3 starts at 0 + 2 * 3 + 1 = 7.
  const std::int64_t first = whole.First + k * each + std::min(k, longer);
  return {first, first + each + (k < longer ? 1 : 0) - 1};
}

bool ParsePartIndex(const std::string& text, std::int64_t* index, std::int64_t* count) {
  const std::size_t slash = text.find('/');
  std::int64_t i = 0;
  std::int64_t n = 0;
  // The test for a missing slash must come first, because npos + 1 wraps to 0 and the second half
  // would then be the whole text. The split is at the first slash, so "1/2/3" fails on "2/3".
  if (slash == std::string::npos || !ParsePositive(std::string_view(text).substr(0, slash), &i) ||
      !ParsePositive(std::string_view(text).substr(slash + 1), &n) || i > n) {
    return false;
  }
  *index = i;
  *count = n;
  return true;
}

bool FileSha256(const std::string& path, std::string* hex, std::string* error) {
  // A scene given through a link is read through it: what it leads to is hashed.
  std::error_code ec;
  // canonical also fails when the file does not exist, so that message names the path as the
  // caller gave it, while later ones come from opening the resolved target.
  const std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) {
    *error = fmt::format("{:?}: cannot read: {}", path, ec.message());
    return false;
  }
  InputFile file;
  if (file.Open(target.string(), error) != InputFile::Status::kOk) return false;
  // The context is freed by its deleter on each way out, including a read that fails halfway.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    *error = "SHA-256 is not available";
    return false;
  }
  std::vector<char> buffer(1u << 20);
  // Reads pieces of at most 1 MiB, so memory use does not grow with the file: 2.5 MiB takes two
  // full reads and one of half a MiB. An empty file skips the loop and gets the hash of no bytes.
  for (std::uint64_t at = 0; at < file.Size();) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), file.Size() - at));
    if (!file.ReadAt(at, buffer.data(), n, error)) return false;
    EVP_DigestUpdate(context.get(), buffer.data(), n);
    at += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  hex->clear();
  // Two digits per byte with the leading zero kept, so the 32 bytes of a SHA-256 always make 64
  // characters.
  for (unsigned int i = 0; i < length; ++i) *hex += fmt::format("{:02x}", digest[i]);
  return true;
}

const char* QvhostVersion() { return QV_VERSION; }

nlohmann::json ModulesJson(const std::vector<ModuleInfo>& modules) {
  // Starting from array() makes an empty module list come out as [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const ModuleInfo& m : modules) {
    list.push_back({{"file", m.FileName},
                    {"version", m.VersionText},
                    {"number", static_cast<double>(m.Version)}});
  }
  return list;
}

bool ReadPartJson(const std::string& directory, nlohmann::json* part, std::string* error) {
  InputFile file;
  const std::string path = directory + "/part.json";
  switch (file.Open(path, error)) {
    case InputFile::Status::kOk:
      break;
    case InputFile::Status::kMissing:
      *error = fmt::format(
          "{:?}: no part.json, so not a part of a split run (a run over some of a scene's frames "
          "writes one; a run over all of them is no part)",
          directory);
      return false;
    default:
      return false;
  }
  // Checked before the string below is allocated at the file's size.
  if (file.Size() > kMaxPartJsonBytes) {
    *error = fmt::format("{:?}: too large for a part.json of qvhost's", path);
    return false;
  }
  std::string text(static_cast<std::size_t>(file.Size()), '\0');
  if (!file.ReadAt(0, text.data(), text.size(), error)) return false;
  *part = nlohmann::json::parse(text, nullptr, false);
  // With exceptions off, a parse error comes back as a discarded value, which by now has replaced
  // what `part` held. Requiring an object here keeps the lookup by key below valid.
  if (part->is_discarded() || !part->is_object()) {
    *error = fmt::format("{:?}: not JSON", path);
    return false;
  }
  // contains goes first because operator[] on a non-const object would insert a missing key as
  // null.
  if (!part->contains("qvhostPart") || (*part)["qvhostPart"] != 1) {
    *error = fmt::format("{:?}: not a part.json of this qvhost (\"qvhostPart\": 1)", path);
    return false;
  }
  return true;
}

}  // namespace qv::qvhost::commands
