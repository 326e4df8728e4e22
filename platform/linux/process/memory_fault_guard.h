// The guard of held bytes on the Linux host (platform/held_bytes.h): a range of conventional
// memory whose bytes a drive still keeps is made inaccessible (mprotect), and the program's
// first access to it, a read or a write, stops in the SIGSEGV handler, which has the memory move
// the bytes over and lift the protection; the access then goes on as if they had always been
// there. A fault anywhere else is a crash, as before.
//
// The handler runs on the thread that touched the range, synchronously: the memory is never in
// the middle of changing its record then, because it touches a guarded range only after lifting
// the guard. Only the program's thread reaches conventional memory.
//
// Signals belong to the process, so the guarded memories are listed in process-wide state (a
// fixed table, filled and emptied by the guards themselves).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/held_bytes.h"
#include "platform/memory.h"

namespace zeb {

class MemoryFaultGuard final : public MemoryGuard {
 public:
  // Guards `memory` from now on (ConventionalMemory::SetGuard), and takes itself off at the end.
  // When the table of guarded memories is full, or the handler cannot be installed, it guards
  // nothing: the memory then holds no bytes.
  explicit MemoryFaultGuard(ConventionalMemory& memory);
  ~MemoryFaultGuard();
  MemoryFaultGuard(const MemoryFaultGuard&) = delete;
  MemoryFaultGuard& operator=(const MemoryFaultGuard&) = delete;

  bool Protect(uint8_t* start, size_t bytes) override;
  void Unprotect(uint8_t* start, size_t bytes) override;

 private:
  ConventionalMemory& memory_;
  int entry_ = -1;  // the memory's place in the table, -1: not guarded
};

// For the SIGSEGV handler: a guarded access at `address` was resolved (the access may be made
// again). False for any other fault.
bool ResolveGuardedFault(const void* address);

}  // namespace zeb
