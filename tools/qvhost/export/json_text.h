// SPDX-License-Identifier: Apache-2.0
// JsonText: JSON text written into an output file as it is made; uses number_text.h and files/.
//
// A document writer appends its syntax and values here and asks for the
// text to go out now and then (FlushIfFull), so that a document of any
// size is held a megabyte at a time. Numbers are written in the shortest
// form that reads back to the same double (see number_text.h), strings
// with quotes, backslashes and control characters escaped and the rest
// (UTF-8) as it is. A failed write is kept: later text is dropped and
// Finish answers false with the first message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::qvhost {

class OutputFile;

// A JSON string of `s` appended to `out`, as JsonText::Text writes it (for
// documents laid out in pieces, scene.czml's).
void AppendJsonString(std::string& out, std::string_view s);

class JsonText {
 public:
  // Writes into `file`, which must outlive this.
  explicit JsonText(OutputFile& file) : file_(file) {}
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;

  // Syntax as it is: braces, member names with their quotes, commas.
  void Raw(std::string_view syntax) { text_ += syntax; }
  void Raw(char syntax) { text_ += syntax; }
  void Number(double v);
  void Integer(std::uint64_t v);
  // A JSON string of `s`.
  void Text(std::string_view s);
  // An array of numbers: [1,2.5,3].
  void Numbers(std::span<const double> values);

  // Writes the text held once it reaches a megabyte.
  void FlushIfFull();
  // Writes what is held; false with the first failed write's message.
  bool Finish(std::string* error);

 private:
  void Write();

  OutputFile& file_;
  std::string text_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace qv::qvhost
