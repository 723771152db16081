// SPDX-License-Identifier: Apache-2.0
// FuzzInput: turns the fuzzer's bytes into choices, counts and numbers, special values first.
//
// Every read is defined on every input: once the bytes run out each read
// answers 0 (and Empty() turns true), so a target never needs to check the
// length. Numbers come from a table of values that break arithmetic (NaN,
// the infinities, the largest and the denormal doubles, signed zeros) and of
// ordinary ones, or as eight raw bytes, so that the fuzzer reaches both the
// edge values and arbitrary bit patterns quickly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace qv::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ >= size_; }

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // A number in 0 .. count - 1 (0 for a count below 1).
  int Choice(int count) { return count > 0 ? Byte() % count : 0; }

  bool Flag() { return (Byte() & 1) != 0; }

  // One of the table's values, a small integer, or eight raw bytes.
  double Number() {
    const uint8_t code = Byte();
    if (code < kTableSize) return kTable[code];
    if (code < kTableSize + kSmallIntegers) return static_cast<double>(code - kTableSize) - 16.0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | Byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Any int, extremes likely.
  int Integer() {
    switch (Byte() % 8) {
      case 0:
        return std::numeric_limits<int>::min();
      case 1:
        return std::numeric_limits<int>::max();
      case 2:
        return -1;
      case 3: {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 8) | Byte();
        int value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      default:
        return static_cast<int>(Byte() % 20) - 4;
    }
  }

  // Up to `maxLength` raw bytes as text.
  std::string Text(std::size_t maxLength) {
    const std::size_t length = Byte() % (maxLength + 1);
    std::string text;
    for (std::size_t i = 0; i < length && !Empty(); ++i) text += static_cast<char>(Byte());
    return text;
  }

 private:
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  static constexpr double kMax = std::numeric_limits<double>::max();
  static constexpr double kTrueMin = std::numeric_limits<double>::denorm_min();
  static constexpr double kNormMin = std::numeric_limits<double>::min();
  static constexpr double kTable[] = {
      0.0,   -0.0,   1.0,       -1.0,      0.5,      2.0,    10.0, 100.0, 1e-10, -1e-10,
      1e-5,  1e-300, kTrueMin,  -kTrueMin, kNormMin, 1e-310, 1e10, -1e10, 1e50,  -1e50,
      1e75,  1e150,  -1e150,    1e155,     1e300,    -1e300, kMax, -kMax, kInf,  -kInf,
      kNaN,  -kNaN,  6371000.0, 6371010.0, 3.6,      0.1,    0.9,  90.0,  -90.0, 180.0,
      360.0, 1e308,  99.999,    100.0001,  1e6,      5.0,    0.25, 1e-4,  1e-6,  1e-12,
  };
  static constexpr int kTableSize = static_cast<int>(sizeof kTable / sizeof kTable[0]);
  static constexpr int kSmallIntegers = 33;  // -16 .. 16
  static_assert(kTableSize + kSmallIntegers < 256, "room left for raw numbers");

  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace qv::fuzz
