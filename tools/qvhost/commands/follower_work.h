// SPDX-License-Identifier: Apache-2.0
// The note before a run whose followers integrate in position mode far enough to cost up to a
// million Euler steps per frame.
//
// A follower (type "QV_Path") in position mode integrates its speed profile
// over the whole time from 0, with steps that bound its work at a million
// per frame once the integration time reaches 100 s; in time mode it reads
// the profile directly. The host knows a follower only through the host's
// interfaces: its type name and its parameters, found by their labels.
//
// Uses: the scene and the host's parameter classes.
#pragma once

#include <string>

namespace qv::qvhost {

class Scene;

namespace commands {

// What to say before frames first .. last: the followers in position mode
// whose integration time (the last frame's time plus their "Time Offset")
// reaches 100 s, the first three by name and how many more; empty when
// there are none.
std::string PositionModeNote(Scene& scene, int first, int last);

}  // namespace commands

}  // namespace qv::qvhost
