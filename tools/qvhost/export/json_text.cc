// SPDX-License-Identifier: Apache-2.0
// JsonText: values as JSON text, held until a megabyte is ready, then written.
#include "tools/qvhost/export/json_text.h"

#include <charconv>

#include "tools/qvhost/export/number_text.h"
#include "tools/qvhost/files/atomic_file.h"

namespace qv::qvhost {

namespace {

// The text goes out in pieces of at least this many bytes.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

}  // namespace

// WriteShortest returns the end of what it wrote, so the text is appended by its two ends and
// needs no terminator.
void JsonText::Number(double v) {
  char buffer[kShortestDoubleRoom];
  text_.append(buffer, WriteShortest(buffer, v));
}

// The largest 64-bit value has 20 digits, so 24 bytes suffice and to_chars cannot run out of room.
void JsonText::Integer(std::uint64_t v) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  text_.append(buffer, result.ptr);
}

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

void JsonText::Text(std::string_view s) { AppendJsonString(text_, s); }

void JsonText::Numbers(std::span<const double> values) {
  text_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text_ += ',';
    Number(values[i]);
  }
  text_ += ']';
}

void JsonText::FlushIfFull() {
  if (text_.size() >= kFlushBytes) Write();
}

// `error` may be null; the answer still tells of a failure.
bool JsonText::Finish(std::string* error) {
  Write();
  if (failed_ && error != nullptr) *error = error_;
  return !failed_;
}

// The text is cleared even after a failure, so memory stays bounded while a caller goes on
// appending.
void JsonText::Write() {
  if (!failed_) failed_ = !file_.Write(text_, &error_);
  text_.clear();
}

}  // namespace qv::qvhost
