#include "platform/linux/process/out_of_memory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/linux/process/host_exit.h"
#include "platform/linux/process/host_signals.h"

namespace zeb {
namespace {

// Enough for the last frame, the host's lines and the record's last entries. In pieces below
// the size the C library maps on its own, so that they come from its heap, and the small
// allocations of the way out find them there once they are freed.
constexpr size_t kReservePieces = 16;
constexpr size_t kReservePieceBytes = size_t{64} << 10;

// The handler's state belongs to the process, as operator new's handler does.
struct OutOfMemoryState {
  void* reserve[kReservePieces] = {};
  HostExit* exit = nullptr;
  bool ending = false;
};

OutOfMemoryState& State() {
  static OutOfMemoryState state;
  return state;
}

void OnNoMemory() {
  EndOutOfMemory();
}

}  // namespace

void InstallOutOfMemoryHandler() {
  OutOfMemoryState& s = State();
  for (void*& piece : s.reserve) {
    if (piece == nullptr) piece = std::malloc(kReservePieceBytes);
  }
  std::set_new_handler(OnNoMemory);
}

void EndOutOfMemoryThrough(HostExit* exit) {
  State().exit = exit;
}

void EndOutOfMemory() {
  OutOfMemoryState& s = State();
  for (void*& piece : s.reserve) {
    std::free(piece);
    piece = nullptr;
  }
  // Once: should the way out itself find no memory even with the reserve given back, it cannot
  // go on, and only what needs none is left (the terminal's mode, the line).
  if (s.exit != nullptr && !s.ending) {
    s.ending = true;
    s.exit->End(RunEnd::OutOfMemory());
  }
  RestoreTerminalAfterCrash();
  std::fflush(stdout);
  static constexpr char kLine[] = "zeb: out of memory.\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(1);
}

}  // namespace zeb
