// SPDX-License-Identifier: Apache-2.0
// UTC instants as the globe formats write them: ISO 8601 text, parsed and written, and seconds
// added.
//
// An instant is whole seconds since 1970-01-01T00:00:00Z on the proleptic Gregorian calendar
// plus a fraction of a second. Like the formats' own time arithmetic over short spans, it
// counts no leap seconds: frame times are seconds added to the epoch, written as the
// calendar shows them.
//
// Uses: <chrono>'s calendar only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::qvhost {

struct UtcInstant {
  std::int64_t Seconds = 0;  // since 1970-01-01T00:00:00Z
  double Fraction = 0.0;     // [0, 1)
};

// The time of frame 0 when a run is given no --epoch: the J2000 instant, fixed so that two
// runs of a scene write the same bytes.
inline constexpr std::string_view kDefaultEpoch = "2000-01-01T12:00:00Z";

// Reads "YYYY-MM-DDThh:mm:ss", optionally with a fraction (".5"), then "Z" or an offset
// ("+02:00", "-0530"), years 0000 to 9999. False with a message saying what is expected.
bool ParseUtc(std::string_view text, UtcInstant* out, std::string* error);

// `instant` plus `seconds` (finite).
UtcInstant AddSeconds(const UtcInstant& instant, double seconds);

enum class Rounding { kNearest, kDown, kUp };

// "YYYY-MM-DDThh:mm:ss[.ffffff]Z": the fraction rounded to microseconds as asked, trailing
// zeros left out (no fraction at all for whole seconds).
std::string FormatUtc(const UtcInstant& instant, Rounding rounding = Rounding::kNearest);

}  // namespace qv::qvhost
