// SPDX-License-Identifier: Apache-2.0
// Plugged: the host's own answers for the root of the object interface.
#include "host/mojo/plugged.h"

#include <atomic>

namespace {

// The last serial given; objects may be made on more than one thread.
std::atomic<std::uint64_t> lastSerial{0};

}  // namespace

Plugged::Plugged() : serial_(lastSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}
Plugged::~Plugged() = default;

// A bare Plugged is no scene object of any kind: identity zero, no name.
uint32_t Plugged::GetPlugId() { return 0; }
int Plugged::GetPlugClass() { return 0; }
int Plugged::GetPlugType() { return 0; }
std::string Plugged::GetTypeName() { return "Plugged"; }
std::string Plugged::GetName() { return {}; }
int Plugged::Op05(int, int, int, int) { return 0; }
// Nothing to store: a Plugged without parameters writes and reads no record.
int Plugged::Load(MojoInputStream&) { return 0; }
int Plugged::Save(MojoOutputStream&) { return 0; }
int Plugged::PostLoad(TList<Plugged*>*) { return 1; }
int Plugged::Op09(int) { return 0; }
void Plugged::SetTexts(const char*, const char*) {}
PlugLists Plugged::Op11() { return {}; }
