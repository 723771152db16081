// Numbers as the export writes them: the shortest text that reads back to the same double.
//
// The text is byte for byte what std::to_chars(first, last, double) gives
// (the shortest digits; fixed or scientific notation, whichever is shorter,
// fixed on a tie; exponents of at least two digits as printf's %e). It is
// made faster: the shortest digits come from {fmt}'s Dragonbox, the
// notation is chosen and written here, and the cases where to_chars's
// rules need more than the digits (not finite, or a magnitude of 2^53 or
// more, where fixed notation shows the exact integer) go to std::to_chars.
//
// Uses: {fmt} (the digits), <charconv> (the rare cases).
#pragma once

#include <cstddef>

// The most characters WriteShortest keeps ("-2.2250738585072014e-308").
inline constexpr std::size_t kShortestDoubleChars = 24;
// The room it needs at `out`: it moves digits in fixed-size pieces and may
// write scratch bytes past the text's end (below out + kShortestDoubleRoom).
inline constexpr std::size_t kShortestDoubleRoom = 40;

// Writes `v` at `out` (room for kShortestDoubleRoom bytes) and returns the
// end of the text; the bytes from there to out + kShortestDoubleRoom are
// unspecified.
char* WriteShortest(char* out, double v);
