// SPDX-License-Identifier: Apache-2.0
// UTC instants: ISO 8601 parsed and written through <chrono>'s civil calendar.
#include "tools/qvhost/export/utc_time.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace qv::qvhost {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Digits at text[at, at + n) as a number, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t n) {
  // Text that ends too early reads as -1, like a non-digit, so callers need one test for both.
  if (at + n > text.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

// Fields are read at fixed columns, then the optional fraction and the zone in sequence. *out is
// written only on success.
bool ParseUtc(std::string_view text, UtcInstant* out, std::string* error) {
  const auto fail = [&] {
    *error = fmt::format(
        "{:?}: expected a UTC time as YYYY-MM-DDThh:mm:ss with an optional fraction and Z or "
        "an offset (2000-01-01T12:00:00Z, 2024-06-21T08:30:00.5+02:00)",
        text);
    return false;
  };
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  // The number tests come first on purpose: a second that was read proves at least 19 characters,
  // so the separator lookups after them stay within the text.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || text[4] != '-' ||
      text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':') {
    return fail();
  }
  // Building the date checks nothing; ok() below turns down month 13 or 30 February.
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // A leap second (:60) is not taken: the formats' readers count none.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return fail();
  std::size_t at = 19;
  double fraction = 0.0;
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += (text[at] - '0') * scale;
      scale /= 10.0;
      ++at;
    }
    // A point needs at least one digit after it.
    if (at == digits) return fail();
  }
  int offsetMinutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '+' ? 1 : -1;
    const int h = Digits(text, at + 1, 2);
    // The colon is optional, which shifts the minutes by one: "+02:00" has them at at + 4 and
    // takes 6 characters, "-0530" at at + 3 and takes 5.
    const bool colon = at + 3 < text.size() && text[at + 3] == ':';
    const int m = Digits(text, at + (colon ? 4 : 3), 2);
    if (h < 0 || m < 0 || h > 23 || m > 59) return fail();
    // The sign covers hours and minutes together: "-0530" is -330 minutes.
    offsetMinutes = sign * (h * 60 + m);
    at += colon ? 6 : 5;
  } else {
    return fail();
  }
  if (at != text.size()) return fail();
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // The offset is how far local time is ahead of UTC, so it is subtracted: 08:30:00+02:00 is
  // 06:30:00Z. Days before 1970 are negative, and so is the sum.
  out->Seconds = days * kSecondsPerDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 +
                 second - std::int64_t{offsetMinutes} * 60;
  out->Fraction = fraction;
  return true;
}

UtcInstant AddSeconds(const UtcInstant& instant, double seconds) {
  // Floor, not truncation, keeps the remainder non-negative for negative seconds too. Adding -0.25
  // to 10 s + 0.5 gives whole -1 and remainder 0.75; the fraction 1.25 then carries to 10 s +
  // 0.25.
  const double whole = std::floor(seconds);
  double fraction = instant.Fraction + (seconds - whole);
  std::int64_t s = instant.Seconds + static_cast<std::int64_t>(whole);
  // Both parts are below 1, so one carry is enough.
  if (fraction >= 1.0) {
    fraction -= 1.0;
    ++s;
  }
  return {s, fraction};
}

std::string FormatUtc(const UtcInstant& instant, Rounding rounding) {
  const double scaled = instant.Fraction * 1e6;
  auto micro = static_cast<std::int64_t>(rounding == Rounding::kNearest ? std::round(scaled)
                                         : rounding == Rounding::kDown  ? std::floor(scaled)
                                                                        : std::ceil(scaled));
  std::int64_t seconds = instant.Seconds;
  // Rounding can reach a full second: 0.9999996 to the nearest gives 1000000. The carry must come
  // before the split into days, so that 23:59:59 rolls over into the next date.
  if (micro >= 1000000) {
    micro -= 1000000;
    ++seconds;
  }
  // Floor division: days before 1970 count down.
  std::int64_t days = seconds / kSecondsPerDay;
  // C++ division truncates toward zero, so -1 s gives day 0 and remainder -1, corrected to day -1
  // and 86399, which is 1969-12-31T23:59:59.
  std::int64_t ofDay = seconds % kSecondsPerDay;
  if (ofDay < 0) {
    ofDay += kSecondsPerDay;
    --days;
  }
  const std::chrono::year_month_day date{
      std::chrono::sys_days(std::chrono::days(static_cast<int>(days)))};
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  ofDay / 3600, ofDay / 60 % 60, ofDay % 60);
  if (micro > 0) {
    // Padding to six digits keeps the place value: 1000 microseconds become "001000", then ".001".
    // As micro is not zero, a non-zero digit is always found.
    std::string digits = fmt::format("{:06}", micro);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.' + digits;
  }
  return text + 'Z';
}

}  // namespace qv::qvhost
