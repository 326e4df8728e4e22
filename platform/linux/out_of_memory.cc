#include "platform/linux/out_of_memory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/linux/host_exit.h"
#include "platform/linux/host_signals.h"

namespace zeb {
namespace {

// Enough for the last frame, the host's lines and the record's last entries. Large enough that
// the C library maps it on its own, so that freeing it gives the address space back.
constexpr size_t kReserveBytes = size_t{1} << 20;

// The handler's state belongs to the process, as operator new's handler does.
struct OutOfMemoryState {
  void* reserve = nullptr;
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
  if (s.reserve == nullptr) s.reserve = std::malloc(kReserveBytes);
  std::set_new_handler(OnNoMemory);
}

void EndOutOfMemoryThrough(HostExit* exit) {
  State().exit = exit;
}

void EndOutOfMemory() {
  OutOfMemoryState& s = State();
  std::free(s.reserve);
  s.reserve = nullptr;
  // A second shortage on the way out goes on with the finishers not run yet (host_exit.h).
  if (s.exit != nullptr) s.exit->End(RunEnd::OutOfMemory());
  RestoreTerminalAfterCrash();
  std::fflush(stdout);
  static constexpr char kLine[] = "zeb: out of memory.\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(1);
}

}  // namespace zeb
