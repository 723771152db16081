// SPDX-License-Identifier: Apache-2.0
// EnumStringParser: choices joined by '|', the selected one in brackets.
#include "host/mojoutil/enum_string_parser.h"

#include <string_view>

namespace {

// Walks the '|'-separated fields of an enumeration string without copying:
// each call of Next gives the next field, brackets removed, and says whether
// it was enclosed in them.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& field, bool& marked) {
    if (done_) return false;
    const std::size_t bar = text_.find('|', start_);
    field = text_.substr(start_, bar == std::string_view::npos ? bar : bar - start_);
    marked = field.size() >= 2 && field.front() == '[' && field.back() == ']';
    if (marked) field = field.substr(1, field.size() - 2);
    if (bar == std::string_view::npos) {
      done_ = true;
    } else {
      start_ = bar + 1;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
  bool done_ = false;
};

}  // namespace

EnumStringParser::EnumStringParser() = default;
EnumStringParser::~EnumStringParser() = default;

void EnumStringParser::Append(const std::string& choice) { choices_.push_back(choice); }

void EnumStringParser::SetSelection(int index) {
  selection_ = (index >= 0 && index < Count()) ? index : -1;
}

bool EnumStringParser::SetSelection(const std::string& enumString) {
  // One pass over the fields: how many there are, which one is marked, and
  // whether they are exactly this list's choices. Allocates nothing, so an
  // object may hand its parameter's string back at every evaluation.
  std::string_view field;
  std::string_view wanted = enumString;
  bool marked = false;
  int fields = 0;
  int markedCount = 0;
  bool sameList = true;
  FieldReader reader(enumString);
  while (reader.Next(field, marked)) {
    if (marked) {
      wanted = field;
      ++markedCount;
    }
    sameList = sameList && fields < Count() && choices_[static_cast<std::size_t>(fields)] == field;
    ++fields;
  }
  if (markedCount > 1) return false;
  if (markedCount == 0 && fields > 1) {
    // A list with nothing marked: it selects nothing, provided it is our list.
    if (!sameList || fields != Count()) return false;
    selection_ = -1;
    return true;
  }
  // A plain choice name, or the field that the string marks.
  for (int i = 0; i < Count(); ++i) {
    if (choices_[static_cast<std::size_t>(i)] == wanted) {
      selection_ = i;
      return true;
    }
  }
  return false;
}

int EnumStringParser::GetSelection() const { return selection_; }

std::string EnumStringParser::GetEnumString() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out += '|';
    const std::string& choice = choices_[static_cast<std::size_t>(i)];
    if (i == selection_) {
      out += '[';
      out += choice;
      out += ']';
    } else {
      out += choice;
    }
  }
  return out;
}

int EnumStringParser::Count() const { return static_cast<int>(choices_.size()); }

const std::string& EnumStringParser::Choice(int index) const {
  return choices_[static_cast<std::size_t>(index)];
}

bool ReadEnumString(const std::string& enumString, EnumStringParser& list) {
  if (enumString.find('|') == std::string::npos) return false;
  std::string_view field;
  bool marked = false;
  FieldReader reader(enumString);
  while (reader.Next(field, marked)) list.Append(std::string(field));
  // The parser's own reading of the mark: one marked field selects it.
  list.SetSelection(enumString);
  return true;
}
