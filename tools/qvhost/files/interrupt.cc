// SPDX-License-Identifier: Apache-2.0
// Interrupts: the SIGINT/SIGTERM/SIGHUP handler, its table of temporaries and the polling mode.
#include "tools/qvhost/files/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qv::qvhost {

namespace interrupt {
namespace {

constexpr int kSlots = 64;
constexpr std::size_t kNameBytes = 256;

// Slot states: 0 free, 1 being filled or emptied, 2 holding a temporary.
std::atomic<int> slotState[kSlots];
int slotDirectory[kSlots];
bool slotIsDirectory[kSlots];
char slotName[kSlots][kNameBytes];

volatile sig_atomic_t pendingSignal = 0;
std::atomic<int> pollDepth{0};

// The messages written on exit, for SIGINT [0], SIGTERM [1] and SIGHUP
// [2]; their lengths, published after their bytes.
constexpr std::size_t kMessageBytes = 1024;
char stopMessage[3][kMessageBytes];
std::atomic<std::size_t> stopMessageLength[3];

int MessageOf(int signal) { return signal == SIGTERM ? 1 : signal == SIGHUP ? 2 : 0; }

extern "C" void OnSignal(int signo) {
  pendingSignal = signo;
  if (pollDepth.load() > 0) return;
  // Files first, so that the directories they are in are empty by the
  // second pass.
  for (const bool directories : {false, true}) {
    for (int i = 0; i < kSlots; ++i) {
      if (slotState[i].load() == 2 && slotIsDirectory[i] == directories) {
        unlinkat(slotDirectory[i], slotName[i], directories ? AT_REMOVEDIR : 0);
      }
    }
  }
  // write(2) is async-signal-safe; what it fails to write is lost.
  const int which = MessageOf(signo);
  if (const std::size_t length = stopMessageLength[which].load(); length > 0) {
    (void)!write(STDERR_FILENO, stopMessage[which], length);
  }
  _exit(128 + signo);
}

}  // namespace

void Install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Every one of them is held while the handler runs, so it runs once.
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signo : kSignals) sigaddset(&action.sa_mask, signo);
  for (int signo : kSignals) sigaction(signo, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

void SetStopMessage(int signal, std::string_view text) {
  const int which = MessageOf(signal);
  const std::size_t length = std::min(text.size(), kMessageBytes - 1);
  // The handler reads no bytes while the length is 0.
  stopMessageLength[which].store(0);
  std::memcpy(stopMessage[which], text.data(), length);
  stopMessageLength[which].store(length);
}

int Pending() { return pendingSignal; }
int ExitStatus() { return 128 + pendingSignal; }

PollScope::PollScope() { ++pollDepth; }
PollScope::~PollScope() { --pollDepth; }

TemporaryRegistration::TemporaryRegistration(int dirFd, const char* name, Kind kind) {
  const std::size_t length = std::strlen(name);
  if (length >= kNameBytes) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slotState[i].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slotName[i], name, length + 1);
    slotDirectory[i] = dirFd;
    slotIsDirectory[i] = kind == Kind::kDirectory;
    slotState[i].store(2);
    slot_ = i;
    return;
  }
}

TemporaryRegistration::~TemporaryRegistration() {
  if (slot_ >= 0) slotState[slot_].store(0);
}

}  // namespace interrupt

}  // namespace qv::qvhost
