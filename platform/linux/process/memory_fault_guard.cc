#include "platform/linux/process/memory_fault_guard.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

#include "platform/linux/process/host_signals.h"

namespace zeb {
namespace {

// Guarded memories at once: one per host PC, and tests make a few.
constexpr int kMaxGuarded = 8;

std::atomic<ConventionalMemory*>* Table() {
  static std::atomic<ConventionalMemory*> table[kMaxGuarded];
  return table;
}

}  // namespace

MemoryFaultGuard::MemoryFaultGuard(ConventionalMemory& memory) : memory_(memory) {
  if (!EnsureGuardedFaultHandler()) return;
  std::atomic<ConventionalMemory*>* table = Table();
  for (int k = 0; k < kMaxGuarded; ++k) {
    ConventionalMemory* none = nullptr;
    if (table[k].compare_exchange_strong(none, &memory)) {
      entry_ = k;
      memory_.SetGuard(this);
      return;
    }
  }
}

MemoryFaultGuard::~MemoryFaultGuard() {
  if (entry_ < 0) return;
  memory_.SetGuard(nullptr);  // moves everything over, the guards lifted
  Table()[entry_].store(nullptr);
}

bool MemoryFaultGuard::Protect(uint8_t* start, size_t bytes) {
  return mprotect(start, bytes, PROT_NONE) == 0;
}

void MemoryFaultGuard::Unprotect(uint8_t* start, size_t bytes) {
  // Failing here would leave the program's buffer unreachable; nothing can go on then.
  if (mprotect(start, bytes, PROT_READ | PROT_WRITE) != 0) std::abort();
}

bool ResolveGuardedFault(const void* address) {
  std::atomic<ConventionalMemory*>* table = Table();
  for (int k = 0; k < kMaxGuarded; ++k) {
    ConventionalMemory* memory = table[k].load();
    if (memory != nullptr && memory->Fault(address)) return true;
  }
  return false;
}

}  // namespace zeb
