// SPDX-License-Identifier: Apache-2.0
// MojoOutputStream and MojoInputStream: record sequences held as JSON arrays.
#include "host/mojo/streams.h"

#include <nlohmann/json.hpp>

// Both streams hold their records in one JSON array. On the output side NewRecord appends an empty
// object and LastRecord hands that same object back, until a failure makes both return null for
// good. On the input side the cursor next_ walks the array, and records keep their places once
// read, so indices stay valid.
MojoOutputStream::MojoOutputStream()
    : records_(std::make_unique<nlohmann::json>(nlohmann::json::array())) {}
MojoOutputStream::~MojoOutputStream() = default;

nlohmann::json* MojoOutputStream::NewRecord() {
  if (failed_) return nullptr;
  if (limit_ >= 0 && static_cast<int>(records_->size()) >= limit_) {
    failed_ = true;
    return nullptr;
  }
  // Growing the array may move its elements, so a pointer to an earlier record must not be kept
  // across this call.
  records_->push_back(nlohmann::json::object());
  return &records_->back();
}

nlohmann::json* MojoOutputStream::LastRecord() {
  if (failed_ || records_->empty()) return nullptr;
  return &records_->back();
}

const nlohmann::json& MojoOutputStream::Records() const { return *records_; }

// Clamped because a negative limit_ means no limit. With 2, two records succeed and the third call
// finds size 2 and fails.
void MojoOutputStream::FailAfter(int records) { limit_ = records < 0 ? 0 : records; }

MojoInputStream::MojoInputStream(const nlohmann::json& records)
    : records_(std::make_unique<nlohmann::json>(nlohmann::json::array())) {
  if (records.is_array()) {
    *records_ = records;
  } else {
    SetError("records: expected a JSON array");
  }
}

std::unique_ptr<MojoInputStream> MojoInputStream::FromText(const std::string& text) {
  // Parsed without exceptions: malformed text yields a discarded value.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    // Built from an empty array, so the constructor sets no error and the message below is the
    // first, which SetError keeps.
    auto empty = std::make_unique<MojoInputStream>(nlohmann::json::array());
    empty->SetError("records: the text is not valid JSON");
    return empty;
  }
  return std::make_unique<MojoInputStream>(parsed);
}

MojoInputStream::~MojoInputStream() = default;

const nlohmann::json* MojoInputStream::NextRecord() {
  if (next_ >= static_cast<int>(records_->size())) return nullptr;
  return &(*records_)[static_cast<std::size_t>(next_++)];
}

const nlohmann::json* MojoInputStream::PeekRecord() const {
  if (next_ >= static_cast<int>(records_->size())) return nullptr;
  return &(*records_)[static_cast<std::size_t>(next_)];
}

int MojoInputStream::RecordCount() const { return static_cast<int>(records_->size()); }

void MojoInputStream::Append(nlohmann::json record) { records_->push_back(std::move(record)); }

void MojoInputStream::ReleaseRead() {
  // Overwrites with null, since erasing would shift later indices; released_ spares repeated calls
  // the earlier records. The record NextRecord returned last is freed too.
  for (; released_ < next_; ++released_) (*records_)[static_cast<std::size_t>(released_)] = nullptr;
}

void MojoInputStream::SetError(const std::string& message) {
  if (Error.empty()) Error = message;
}

std::string RecordsToText(const nlohmann::json& records) {
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  if (!records.is_array() || records.empty()) return records.dump(-1, ' ', false, kReplace) + "\n";
  // One record a line: short enough to read, and a change to one object is
  // a change to one line.
  std::string text = "[\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    text += records[i].dump(-1, ' ', false, kReplace);
    // JSON allows no comma after the last element.
    text += i + 1 < records.size() ? ",\n" : "\n";
  }
  return text + "]\n";
}
