// SPDX-License-Identifier: Apache-2.0
// The export's number text: byte for byte std::to_chars's shortest form (one NaN spelling), with or
// without the memo.
#include "tools/qvhost/export/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qv::qvhost {

namespace {

// to_chars's text, but "nan" for every NaN: the export's one spelling.
std::string Expected(double v) {
  if (std::isnan(v)) return "nan";
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string Shortest(double v) {
  // Filled first, so that scratch bytes left past the end would show.
  char text[kShortestDoubleRoom];
  std::memset(text, 'x', sizeof text);
  return std::string(text, WriteShortest(text, v));
}

// The reference: the standard library's own shortest form. Every class of
// value the notation rules treat apart: zeros and signs, whole numbers
// around the fixed/scientific crossing (99999, 1e5, 123456), 2^53 and
// beyond (exact integers in fixed notation), subnormals, the extremes,
// three-digit exponents, decimals near the 0.000ddd limit, non-finite.
TEST(NumberText, EdgeCasesAreWrittenAsToChars) {
  const double kCases[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.1,
                           0.5,
                           -0.25,
                           1e-3,
                           1.5e-3,
                           1e-4,
                           1.2345e-4,
                           1e-5,
                           99999.0,
                           100000.0,
                           123456.0,
                           1e15,
                           1e16,
                           1.2345678901234567e16,
                           9007199254740991.0,
                           9007199254740992.0,
                           9007199254740994.0,
                           123456789012345680000.0,
                           1e21,
                           1e22,
                           1e23,
                           5e-324,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           1e100,
                           1e-100,
                           6373013.899984699,
                           5561.505203281134,
                           -0.9962019830824806,
                           1.36223835226381e-13,
                           2.1374118385057895e-20,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN()};
  for (double v : kCases) {
    SCOPED_TRACE(Expected(v));
    EXPECT_EQ(Shortest(v), Expected(v));
  }
  // Whatever the sign and the payload, as the documentation lists it.
  for (const std::uint64_t bits :
       {0x7FF8000000000000u, 0xFFF8000000000000u, 0x7FF0000000000001u, 0xFFFFFFFFFFFFFFFFu}) {
    EXPECT_EQ(Shortest(std::bit_cast<double>(bits)), "nan") << std::hex << bits;
  }
}

// Every significant-digit count and decimal exponent, and the neighbours of
// each such value; then random bit patterns and random magnitudes (fixed
// seed), which reach the rounding ties and the shorter-interval cases.
TEST(NumberText, MillionsOfValuesAreWrittenAsToChars) {
  std::vector<double> values;
  for (int exponent = -325; exponent <= 309; ++exponent) {
    for (const char* digits : {"1", "9", "12", "1234567", "12345678", "123456789", "5e",
                               "1234567890123456", "12345678901234567", "99999999999999999"}) {
      const std::string text =
          std::string(digits) + (digits[1] == 'e' ? "" : "e") + std::to_string(exponent);
      const double v = std::strtod(text.c_str(), nullptr);
      values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)});
    }
  }
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 300000; ++i) {
    values.push_back(std::bit_cast<double>(random()));
    values.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 44) - 22));
    values.push_back(static_cast<double>(static_cast<std::int64_t>(random() >> (random() % 64))));
    values.push_back(static_cast<double>(static_cast<int>(random() % 2000001) - 1000000) /
                     std::pow(10.0, static_cast<int>(random() % 20)));
  }
  int mismatches = 0;
  for (double v : values) {
    if (Shortest(v) == Expected(v)) continue;
    if (++mismatches <= 10) ADD_FAILURE() << Expected(v) << " written as " << Shortest(v);
  }
  EXPECT_EQ(mismatches, 0) << "of " << values.size();
}

// The memo gives the text of the bits it is asked for, whatever it held:
// repeats, values that share a slot (256 slots, so among 4,096 distinct
// values many do), +0 and -0, and NaNs of different payloads.
TEST(NumberText, TheMemoWritesWhatWriteShortestWrites) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.0,
                                -0.0,
                                std::bit_cast<double>(std::uint64_t{0x7FF8000000000001u}),
                                std::bit_cast<double>(std::uint64_t{0xFFF8000000000000u})};
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> pool(4096);
  for (double& v : pool) v = unit(random) * 6.4e6;
  for (int i = 0; i < 100000; ++i) values.push_back(pool[random() % pool.size()]);
  ShortestTexts texts;
  for (double v : values) {
    char text[kShortestDoubleRoom];
    const std::string got(text, texts.Write(text, v));
    ASSERT_EQ(got, Shortest(v));
  }
}

}  // namespace

}  // namespace qv::qvhost
