// SPDX-License-Identifier: Apache-2.0
// Interrupts: the SIGINT/SIGTERM handler, its table of temporary files and the polling mode.
#include "tools/qvhost/files/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qv::qvhost {

namespace interrupt {
namespace {

constexpr int kSlots = 16;
constexpr std::size_t kPathBytes = 4096;

// Slot states: 0 free, 1 being filled or emptied, 2 holding a path.
std::atomic<int> slotState[kSlots];
char slotPath[kSlots][kPathBytes];

volatile sig_atomic_t pendingSignal = 0;
std::atomic<int> pollDepth{0};

// The messages written on exit, for SIGINT [0] and SIGTERM [1]; their
// lengths, published after their bytes.
constexpr std::size_t kMessageBytes = 1024;
char stopMessage[2][kMessageBytes];
std::atomic<std::size_t> stopMessageLength[2];

extern "C" void OnSignal(int signo) {
  pendingSignal = signo;
  if (pollDepth.load() > 0) return;
  for (int i = 0; i < kSlots; ++i) {
    if (slotState[i].load() == 2) unlink(slotPath[i]);
  }
  // write(2) is async-signal-safe; what it fails to write is lost.
  const int which = signo == SIGTERM ? 1 : 0;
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
  // Both signals are held while the handler runs, so it runs once.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void SetStopMessage(int signal, std::string_view text) {
  const int which = signal == SIGTERM ? 1 : 0;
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

TemporaryRegistration::TemporaryRegistration(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathBytes) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slotState[i].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slotPath[i], path, length + 1);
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
