// Shortest round-trip text of a double: Dragonbox's digits, std::to_chars's notation.
#include "tools/qvhost/export/number_text.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// "00" "01" ... "99": two digits a step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of v (1 for 0): from its bit length, then
// one comparison (1233 / 4096 is just above log10(2)).
int DigitCount(std::uint64_t v) {
  static constexpr std::uint64_t kPowers[] = {1,
                                              10,
                                              100,
                                              1000,
                                              10000,
                                              100000,
                                              1000000,
                                              10000000,
                                              100000000,
                                              1000000000,
                                              10000000000,
                                              100000000000,
                                              1000000000000,
                                              10000000000000,
                                              100000000000000,
                                              1000000000000000,
                                              10000000000000000,
                                              100000000000000000,
                                              1000000000000000000,
                                              10000000000000000000u};
  // v | 1 has as many digits as v, and 0 becomes 1.
  const std::uint64_t odd = v | 1;
  const int log = (std::bit_width(odd) * 1233) >> 12;  // floor(log10(v)) or one more
  return log + 1 - (odd < kPowers[log] ? 1 : 0);
}

// The 8 digits of v < 1e8, leading zeros included, at p: four independent
// pairs rather than one long chain of divisions.
inline void WriteEight(char* p, std::uint32_t v) {
  const std::uint32_t high = v / 10000;
  const std::uint32_t low = v % 10000;
  std::memcpy(p, kDigitPairs + (high / 100) * 2, 2);
  std::memcpy(p + 2, kDigitPairs + (high % 100) * 2, 2);
  std::memcpy(p + 4, kDigitPairs + (low / 100) * 2, 2);
  std::memcpy(p + 6, kDigitPairs + (low % 100) * 2, 2);
}

// Digits are moved in fixed 17-byte copies (no variable-length copy): the
// digits of v (at most 17) end at all[17] and the 17 bytes before all[17]
// plus what follows are readable.
constexpr int kDigitsEnd = 17;
struct DigitBuffer {
  char all[2 * kDigitsEnd];
};

// Writes v (n = DigitCount(v) digits) into `buffer`; returns where they begin.
inline const char* Digits(DigitBuffer& buffer, std::uint64_t v, int n) {
  char* all = buffer.all;
  if (v < 100000000) {
    WriteEight(all + 9, static_cast<std::uint32_t>(v));
  } else {
    const std::uint64_t top = v / 100000000;
    all[0] = static_cast<char>('0' + top / 100000000);
    WriteEight(all + 1, static_cast<std::uint32_t>(top % 100000000));
    WriteEight(all + 9, static_cast<std::uint32_t>(v % 100000000));
  }
  return all + kDigitsEnd - n;
}

// Copies the digits at `from` (and bytes after them) to `to`: 17 bytes.
inline void CopyDigits(char* to, const char* from) { std::memcpy(to, from, kDigitsEnd); }

}  // namespace

char* WriteShortest(char* out, double v) {
  // From 2^53 on to_chars's fixed notation prints the double's exact
  // integer value, which is not the shortest digits padded with zeros; and
  // "inf"/"nan" are its own spellings. Both are rare here: left to it.
  constexpr double kTwoTo53 = 9007199254740992.0;
  if (!(std::fabs(v) < kTwoTo53)) return std::to_chars(out, out + kShortestDoubleChars, v).ptr;
  if (std::signbit(v)) *out++ = '-';
  const double magnitude = std::fabs(v);
  DigitBuffer buffer;
  // Whole numbers below 1e5 (0 too) are written as they are: their fixed
  // notation (at most 5 characters) is never longer than the scientific
  // one ("1e+04").
  if (magnitude < 1e5 && magnitude == static_cast<double>(static_cast<int>(magnitude))) {
    const auto whole = static_cast<std::uint64_t>(magnitude);
    const int n = DigitCount(whole);
    CopyDigits(out, Digits(buffer, whole, n));
    return out + n;
  }
  // magnitude = digits * 10^exponent, the fewest digits that read back to
  // it (the nearest such when there are several), no trailing zeros.
  // {fmt} exports its Dragonbox for its own formatting; it is the one
  // piece of the library's detail namespace used here.
  const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
  const std::uint64_t digits = decimal.significand;
  const int exponent = decimal.exponent;
  const int n = DigitCount(digits);
  const char* text = Digits(buffer, digits, n);
  // The scientific exponent: d.ddd * 10^scientific.
  const int scientific = n - 1 + exponent;
  const int absScientific = scientific < 0 ? -scientific : scientific;
  const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (absScientific >= 100 ? 3 : 2);
  int fixedLength = 0;
  if (exponent >= 0) {
    fixedLength = n + exponent;  // ddd000
  } else if (scientific >= 0) {
    fixedLength = n + 1;  // dd.ddd
  } else {
    fixedLength = n + 1 - scientific;  // 0.000ddd
  }
  // Fixed notation wins only within a few places of the point: exponent
  // <= 5 zeros after the digits, or -scientific - 1 <= 3 zeros before them.
  if (fixedLength <= scientificLength) {
    if (exponent >= 0) {
      // Below 2^53 the digits followed by zeros are the double's exact value.
      CopyDigits(out, text);
      std::memset(out + n, '0', 8);
    } else if (scientific >= 0) {
      // The integer part's scientific + 1 digits, the point, the rest.
      const int integerDigits = scientific + 1;
      CopyDigits(out, text);
      CopyDigits(out + integerDigits + 1, text + integerDigits);
      out[integerDigits] = '.';
    } else {
      std::memcpy(out, "0.0000", 6);
      CopyDigits(out + 1 - scientific, text);
    }
    return out + fixedLength;
  }
  // d[.ddd]e±XX
  char* p = out;
  CopyDigits(p + 1, text);
  p[0] = p[1];
  if (n > 1) {
    p[1] = '.';
    p += n + 1;
  } else {
    p += 1;
  }
  *p++ = 'e';
  *p++ = scientific < 0 ? '-' : '+';
  if (absScientific >= 100) {
    *p++ = static_cast<char>('0' + absScientific / 100);
    std::memcpy(p, kDigitPairs + static_cast<std::size_t>(absScientific % 100) * 2, 2);
  } else {
    std::memcpy(p, kDigitPairs + static_cast<std::size_t>(absScientific) * 2, 2);
  }
  return p + 2;
}
