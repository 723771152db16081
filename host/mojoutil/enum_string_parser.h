// SPDX-License-Identifier: Apache-2.0
// EnumStringParser: a choice list whose state travels as one string.
//
// The enumeration string names every choice and marks the selected one:
// the choices joined by '|', the selected one enclosed in square brackets,
// e.g. "m/s|km/h|[path_length/s]". A string parameter holds it; handing the
// string back to SetSelection selects the marked choice again.
#pragma once

#include <string>
#include <vector>

#include "host/mojoutil/mojo_util_api.h"

class MOJOUTIL_API EnumStringParser {
 public:
  EnumStringParser();
  ~EnumStringParser();
  EnumStringParser(const EnumStringParser&) = delete;
  EnumStringParser& operator=(const EnumStringParser&) = delete;

  // Adds the next choice: indices 0, 1, 2 ... in call order.
  void Append(const std::string& choice);
  // Selects by index; an index outside the list selects nothing (-1).
  void SetSelection(int index);
  // Selects the choice that an enumeration string marks, or, for a plain
  // choice name, that choice. Returns false, leaving the selection as it was,
  // when the string names no choice of this list.
  bool SetSelection(const std::string& enumString);
  // The selected index, or -1 when nothing is selected.
  int GetSelection() const;
  std::string GetEnumString() const;
  int Count() const;
  const std::string& Choice(int index) const;

 private:
  std::vector<std::string> choices_;
  int selection_ = -1;
};

// Fills an empty `list` with the choices `enumString` names, in order and
// brackets removed, and selects the one it marks (nothing when it marks none
// or more than one). Returns false, leaving `list` empty, when the text is
// no list of choices (holds no '|').
MOJOUTIL_API bool ReadEnumString(const std::string& enumString, EnumStringParser& list);
