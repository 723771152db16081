// SPDX-License-Identifier: Apache-2.0
// Shortest round-trip text of a double: Dragonbox's digits, std::to_chars's notation.
//
// The digits are made eight at a time in a 64-bit register (one byte a
// digit, first digit in the lowest byte, so that a little-endian store puts
// them in reading order) and stored with whole-word stores; nothing is read
// back from memory just written, which would stall on store forwarding.
#include "tools/qvhost/export/number_text.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qv::qvhost {

namespace {

static_assert(std::endian::native == std::endian::little,
              "digits are stored as little-endian words");

constexpr std::uint64_t kPowers[] = {1,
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

// The number of decimal digits of v (1 for 0): from its bit length, then
// one comparison (1233 / 4096 is just above log10(2)). v | 1 has as many
// digits as v (powers of ten are even), and 0 becomes 1.
int DigitCount(std::uint64_t v) {
  const std::uint64_t odd = v | 1;
  const int log =
      (static_cast<int>(std::bit_width(odd)) * 1233) >> 12;  // floor(log10(v)) or one more
  return log + 1 - (odd < kPowers[log] ? 1 : 0);
}

// The eight digits of v < 1e8 (leading zeros included) as the bytes of a
// word, digit values 0-9, the first digit in the lowest byte. Lanes of the
// word are split in parallel: 32-bit lanes into hundreds and the rest
// (x * 5243 >> 19 is x / 100 for x < 43699), then 16-bit lanes into tens and
// ones (y * 103 >> 10 is y / 10 for y < 179); no lane's product reaches the
// next lane.
[[gnu::always_inline]] inline std::uint64_t EightDigits(std::uint32_t v) {
  std::uint64_t x =
      static_cast<std::uint64_t>(v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007F0000007Fu;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
  return tens | ((x - tens * 10) << 8);
}

void StoreWord(char* out, std::uint64_t word) { std::memcpy(out, &word, 8); }

constexpr std::uint64_t kZeros = 0x3030303030303030u;  // "00000000"

// Writes exactly `width` digits of v < 10^width (1 <= width <= 17), leading
// zeros included; may store up to 8 bytes past them (out + max(width, 8)).
[[gnu::always_inline]] inline void WriteDigits(char* out, std::uint64_t v, int width) {
  if (width <= 8) {
    StoreWord(out, (EightDigits(static_cast<std::uint32_t>(v)) | kZeros) >>
                       (8 * static_cast<unsigned>(8 - width)));
    return;
  }
  const std::uint64_t high = v / 100000000;
  const auto low = static_cast<std::uint32_t>(v % 100000000);
  if (width == 17) {
    *out++ = static_cast<char>('0' + high / 100000000);
    StoreWord(out, EightDigits(static_cast<std::uint32_t>(high % 100000000)) | kZeros);
  } else {
    StoreWord(out, (EightDigits(static_cast<std::uint32_t>(high)) | kZeros) >>
                       (8 * static_cast<unsigned>(16 - width)));
  }
  // The last eight after the first width - 8 (the store above wrote zeros
  // beyond them, overwritten here).
  StoreWord(out + (width == 17 ? 8 : width - 8), EightDigits(low) | kZeros);
}

// v split at 10^p (0 <= p <= 17): constant divisors, so each case is a
// multiplication rather than a division instruction.
std::uint64_t SplitAtPower(std::uint64_t v, int p, std::uint64_t* remainder) {
  std::uint64_t q = 0;
  switch (p) {
#define QV_SPLIT_CASE(k)         \
  case k:                        \
    q = v / kPowers[k];          \
    *remainder = v % kPowers[k]; \
    return q;
    QV_SPLIT_CASE(0)
    QV_SPLIT_CASE(1)
    QV_SPLIT_CASE(2)
    QV_SPLIT_CASE(3)
    QV_SPLIT_CASE(4)
    QV_SPLIT_CASE(5)
    QV_SPLIT_CASE(6)
    QV_SPLIT_CASE(7)
    QV_SPLIT_CASE(8)
    QV_SPLIT_CASE(9)
    QV_SPLIT_CASE(10)
    QV_SPLIT_CASE(11)
    QV_SPLIT_CASE(12)
    QV_SPLIT_CASE(13)
    QV_SPLIT_CASE(14)
    QV_SPLIT_CASE(15)
    QV_SPLIT_CASE(16)
    QV_SPLIT_CASE(17)
#undef QV_SPLIT_CASE
    default:
      break;
  }
  *remainder = v % kPowers[p];
  return v / kPowers[p];
}

// "00" "01" ... "99", for the exponent.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

char* WriteShortest(char* out, double v) {
  // Every NaN is "nan", whatever its sign and payload (to_chars writes
  // "-nan" for a negative one, which some readers refuse).
  if (std::isnan(v)) {
    *out++ = 'n';
    *out++ = 'a';
    *out++ = 'n';
    return out;
  }
  // From 2^53 on to_chars's fixed notation prints the double's exact
  // integer value, which is not the shortest digits padded with zeros; and
  // "inf" is its own spelling. Both are rare here: left to it.
  constexpr double kTwoTo53 = 9007199254740992.0;
  if (!(std::fabs(v) < kTwoTo53)) return std::to_chars(out, out + kShortestDoubleChars, v).ptr;
  if (std::signbit(v)) *out++ = '-';
  const double magnitude = std::fabs(v);
  // Whole numbers below 1e5 (0 too) are written as they are: their fixed
  // notation (at most 5 characters) is never longer than the scientific
  // one ("1e+04").
  if (magnitude < 1e5 && magnitude == static_cast<double>(static_cast<int>(magnitude))) {
    const auto whole = static_cast<std::uint64_t>(magnitude);
    const int n = DigitCount(whole);
    WriteDigits(out, whole, n);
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
  // Fixed notation wins only within a few places of the point: at most 5
  // zeros after the digits, at most 3 between the point and the digits.
  if (fixedLength <= scientificLength) {
    if (exponent >= 0) {
      // Below 2^53 the digits followed by zeros are the double's exact value.
      WriteDigits(out, digits, n);
      StoreWord(out + n, kZeros);
    } else if (scientific >= 0) {
      // The integer part's digits, the point, the fraction's -exponent digits.
      std::uint64_t fraction = 0;
      const std::uint64_t integer = SplitAtPower(digits, -exponent, &fraction);
      const int integerDigits = scientific + 1;
      WriteDigits(out, integer, integerDigits);
      out[integerDigits] = '.';
      WriteDigits(out + integerDigits + 1, fraction, -exponent);
    } else {
      StoreWord(out, 0x3030303030302E30u);  // "0.000000"
      WriteDigits(out + 1 - scientific, digits, n);
    }
    return out + fixedLength;
  }
  // d[.ddd]e±XX
  char* p = out;
  if (n > 1) {
    std::uint64_t rest = 0;
    const std::uint64_t first = SplitAtPower(digits, n - 1, &rest);
    p[0] = static_cast<char>('0' + first);
    p[1] = '.';
    WriteDigits(p + 2, rest, n - 1);
    p += n + 1;
  } else {
    *p++ = static_cast<char>('0' + digits);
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

ShortestTexts::ShortestTexts() {
  // Every slot holds a true pair from the start: +0 and its text.
  for (Slot& slot : slots_) {
    slot.bits = 0;
    slot.length = 1;
    std::memcpy(slot.text, "0", 2);
  }
}

char* ShortestTexts::Write(char* out, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  // Fibonacci hashing: the top byte of the product mixes every bit.
  Slot& slot = slots_[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 56)];
  if (slot.bits != bits) {
    slot.length = static_cast<std::uint32_t>(WriteShortest(slot.text, v) - slot.text);
    slot.bits = bits;
  }
  // A fixed-size copy of the longest text; the caller's room covers it.
  std::memcpy(out, slot.text, kShortestDoubleChars);
  return out + slot.length;
}

}  // namespace qv::qvhost
