// EnumStringParser: choices joined by '|', the selected one in brackets.
#include "host/enum_string_parser.h"

#include <string_view>

namespace {

// Splits "a|[b]|c" into its fields; `marked` receives the index of the one
// field enclosed in brackets (brackets removed), -1 for none, -2 for several.
std::vector<std::string> SplitEnumString(std::string_view text, int& marked) {
  std::vector<std::string> fields;
  marked = -1;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    std::string_view field = text.substr(start, bar == std::string_view::npos ? bar : bar - start);
    if (field.size() >= 2 && field.front() == '[' && field.back() == ']') {
      field = field.substr(1, field.size() - 2);
      marked = marked == -1 ? static_cast<int>(fields.size()) : -2;
    }
    fields.emplace_back(field);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return fields;
}

}  // namespace

EnumStringParser::EnumStringParser() = default;
EnumStringParser::~EnumStringParser() = default;

void EnumStringParser::Append(const std::string& choice) { choices_.push_back(choice); }

void EnumStringParser::SetSelection(int index) {
  selection_ = (index >= 0 && index < Count()) ? index : -1;
}

bool EnumStringParser::SetSelection(const std::string& enumString) {
  int marked = -1;
  const std::vector<std::string> fields = SplitEnumString(enumString, marked);
  if (marked == -2) return false;
  // A plain choice name, or the field that the string marks.
  const std::string& wanted = marked >= 0 ? fields[static_cast<std::size_t>(marked)] : enumString;
  if (marked < 0 && fields.size() > 1) {
    // A list with nothing marked: it selects nothing, provided it is our list.
    if (fields != choices_) return false;
    selection_ = -1;
    return true;
  }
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
