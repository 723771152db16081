// SPDX-License-Identifier: Apache-2.0
// Numbers as the export writes them: the shortest text that reads back to the same double.
//
// The text is byte for byte what std::to_chars(first, last, double) gives
// (the shortest digits; fixed or scientific notation, whichever is shorter,
// fixed on a tie; exponents of at least two digits as printf's %e), except
// that every NaN is "nan" (to_chars writes "-nan" for one whose sign bit is
// set; the outputs have one spelling, "nan", "inf", "-inf"). It is
// made faster: the shortest digits come from {fmt}'s Dragonbox, the
// notation is chosen and written here, and the cases where to_chars's
// rules need more than the digits (not finite, or a magnitude of 2^53 or
// more, where fixed notation shows the exact integer) go to std::to_chars.
//
// ShortestTexts remembers the texts of recent numbers by their bits, for
// exports that write the same numbers again and again: an object that does
// not move, a mover and the camera it drives, a camera's view and up beside
// its axes. The text is a function of the bits, so the bytes are the same.
//
// Uses: {fmt} (the digits), <charconv> (the rare cases).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv::qvhost {

// The most characters WriteShortest keeps ("-2.2250738585072014e-308").
inline constexpr std::size_t kShortestDoubleChars = 24;
// The room it needs at `out`: it moves digits in fixed-size pieces and may
// write scratch bytes past the text's end (below out + kShortestDoubleRoom).
inline constexpr std::size_t kShortestDoubleRoom = 40;

// Writes `v` at `out` (room for kShortestDoubleRoom bytes) and returns the
// end of the text; the bytes from there to out + kShortestDoubleRoom are
// unspecified.
char* WriteShortest(char* out, double v);

// WriteShortest with a memo of 256 recent numbers (direct-mapped on a hash
// of the bits; 16 KB): a number met lately is copied, not formatted.
class ShortestTexts {
 public:
  ShortestTexts();
  // As WriteShortest(out, v), the same room at `out`.
  char* Write(char* out, double v);

 private:
  struct alignas(64) Slot {
    std::uint64_t bits;
    std::uint32_t length;
    char text[52];  // room for WriteShortest
  };
  static_assert(sizeof(Slot::text) >= kShortestDoubleRoom);
  std::array<Slot, 256> slots_;
};

}  // namespace qv::qvhost
