// A read's bytes that a drive keeps in its own buffer for a range of conventional memory, until
// something looks at that range.
//
// A host drive that reads ahead has each block's bytes in a buffer of its window already; moving
// them into the program's memory costs as much as the rest of a block on a fast device, and a
// Read without the content check never looks at them. So the drive may keep them (HeldBytes),
// the memory records that they stand there (ConventionalMemory::Hold), and they are moved over
// only when an accessor of the memory, a guarded access of the program (MemoryGuard) or a
// transfer needs them; a read into the range that nobody looked at drops them unseen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb {

class HeldBytes;

// Who holds a HeldBytes on the memory's side: the drive calls it when its buffer must be reused.
class HeldKeeper {
 public:
  // Moves the bytes over now and releases them.
  virtual void TakeOver(HeldBytes& held) = 0;

 protected:
  ~HeldKeeper() = default;
};

class HeldBytes {
 public:
  // The bytes, valid until Release.
  virtual const uint8_t* Bytes() const = 0;
  // The memory needs them no more (moved over, or overwritten unseen). Called once per hold.
  virtual void Release() = 0;

  // The drive must reuse its buffer: the keeper takes the bytes over first.
  void Revoke() {
    if (keeper_ != nullptr) keeper_->TakeOver(*this);
  }
  void SetKeeper(HeldKeeper* keeper) { keeper_ = keeper; }

 protected:
  ~HeldBytes() = default;

 private:
  HeldKeeper* keeper_ = nullptr;
};

// The memory of a read, asked for only when the drive moves bytes into it (with whatever was
// held there moved over first, so that a failed read leaves the range as it was).
class ReadTarget {
 public:
  virtual uint8_t* Memory() = 0;

 protected:
  ~ReadTarget() = default;
};

// The host's part: makes the program's own accesses to a range of the arena (whole pages) stop
// and call ConventionalMemory::Fault, which moves the held bytes over and lifts the guard.
class MemoryGuard {
 public:
  // False where the range cannot be guarded; the bytes are then moved over at once.
  virtual bool Protect(uint8_t* start, size_t bytes) = 0;
  virtual void Unprotect(uint8_t* start, size_t bytes) = 0;

 protected:
  ~MemoryGuard() = default;
};

}  // namespace zeb
