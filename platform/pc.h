// The PC as the program sees it: BIOS disk services, conventional memory, the text screen, the
// keyboard, the speaker and the few DOS services the program needs. Nothing else.
//
// The program never reaches the outside world but through this class. Two PCs implement it: the
// simulated PC (platform/sim/) and the Linux host (platform/linux/). What the two share, the
// screen model, the memory arena, the BIOS disk emulation and Ctrl-Break handling as DOS does it,
// lives here; the hosts fill in the hooks at the bottom.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios_disk.h"
#include "platform/bios_registers.h"
#include "platform/break_key.h"
#include "platform/memory.h"
#include "platform/pc_observer.h"
#include "platform/screen.h"

namespace zeb {

struct TimeOfDay {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t hundredths = 0;
};

// Extended keys arrive as this code, then the scan code, in two reads.
inline constexpr uint8_t kExtendedKey = 0;

class Pc : private RowObserver {
 public:
  explicit Pc(uint32_t free_memory_bytes = ConventionalMemory::kMaxFreeBytes);
  virtual ~Pc() = default;
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // --- Disk: one BIOS fixed-disk call.
  void Int13(BiosRegisters& regs);
  BiosDisk& Disk() { return disk_; }

  // --- Conventional memory.
  ConventionalMemory& Memory() { return memory_; }

  // --- Screen. Every output call first acts on a pending Ctrl-Break.
  // Switches to the 80x25 colour text mode when the screen is in another mode.
  virtual void EnsureTextMode() {}
  // Writes code page 437 bytes; 0Dh, 0Ah and 08h act as the screen model says.
  void Write(std::string_view cp437);
  void WriteChar(uint8_t code);
  void MoveToColumn(int column);  // 1 to 80
  void ClearToEndOfRow();
  int CursorColumn() const { return screen_.CursorColumn(); }
  ScreenRow CurrentRow() const { return screen_.Row(screen_.CursorRow()); }
  const ScreenModel& Screen() const { return screen_; }

  // --- Keyboard. Both act on a pending Ctrl-Break first.
  bool KeyWaiting();
  // Waits for a key and returns its code without echo; an extended key as kExtendedKey, then
  // its scan code on the next read.
  uint8_t ReadKey();

  // --- Speaker: a tone of `hz` for `ms` milliseconds; returns when it has ended.
  void Tone(uint16_t hz, uint16_t ms) { HostTone(hz, ms); }

  // --- DOS.
  // Command-line arguments in order, code page 437.
  virtual std::vector<std::string> Arguments() const = 0;
  // Environment variable by its upper-case name; a missing variable reads as empty.
  virtual std::string Environment(std::string_view name) const = 0;
  virtual TimeOfDay Now() = 0;
  virtual bool HasCoprocessor() const = 0;
  // Ends the program with `code`. The screen stays as it is.
  [[noreturn]] virtual void Exit(uint8_t code) = 0;

  // --- Observers of the host (pc_observer.h); the program never uses these.
  void AddObserver(PcObserver& observer);
  void RemoveObserver(PcObserver& observer);
  // The end of the screen's record: tells the observers of the row the cursor stands on when it
  // holds anything, as no line feed will finish it. Hosts call it on every way out, before
  // the rest of the record is finished; later calls do nothing.
  void FinishScreen();

 protected:
  virtual bool HostKeyWaiting() = 0;
  // Blocks until a key (or Ctrl-Break) arrives.
  virtual int HostReadKey() = 0;
  // True once when Ctrl-Break was pressed since the last call.
  virtual bool HostTakeBreak() = 0;
  virtual void HostDiscardKeys() = 0;
  virtual void HostTone(uint16_t hz, uint16_t ms) = 0;
  // After every change of the screen model; the host may render it.
  virtual void ScreenChanged() {}
  // After every disk call.
  virtual void AfterDiskCall() {}
  // The host's monotonic clock in nanoseconds, for the times of BiosCall.
  virtual int64_t HostMonotonicNanos() { return 0; }

  ScreenModel& MutableScreen() { return screen_; }

 private:
  // DOS acts on Ctrl-Break at the next key read or screen output: it empties the keyboard
  // buffer, writes ^C and a line end, and ends the program with code 255.
  void ActOnBreak();
  [[noreturn]] void BreakNow();

  void RowFinished(const ScreenRow& row) override;

  ConventionalMemory memory_;
  BiosDisk disk_;
  ScreenModel screen_;
  std::vector<PcObserver*> observers_;
  bool screen_finished_ = false;
};

}  // namespace zeb
