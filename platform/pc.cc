/*
 * Carries disk calls, screen output and key reads to the disk, the screen and the host, and
 * reports BIOS calls and finished rows to the observers. Output and key methods first act on a
 * pending break, which ends the run through Exit. Observers are kept as plain pointers, so one
 * must outlive its registration.
 */
#include "platform/pc.h"

#include <algorithm>
#include <cstdlib>

namespace zeb {

Pc::Pc(uint32_t free_memory_bytes) : memory_(free_memory_bytes), disk_(memory_) {
  screen_.SetRowObserver(this);
}

void Pc::Int13(BiosRegisters& regs) {
  if (observers_.empty()) {
    disk_.Call(regs);
    AfterDiskCall();
    return;
  }
  BiosCall call;
  // Function and unit are copied before the call, because it may overwrite AH with its status.
  call.function = regs.ah();
  call.unit = regs.dl();
  call.start_ns = HostMonotonicNanos();
  const DiskCallDetail detail = disk_.Call(regs);
  call.end_ns = HostMonotonicNanos();
  call.lba = detail.lba;
  call.count = detail.count;
  call.reached_drive = detail.reached_drive;
  // 41h leaves the extensions' version in AH on success: only the carry flag tells a failure.
  call.status = regs.carry() ? regs.ah() : 0;
  for (PcObserver* observer : observers_) observer->BiosCallFinished(call);
  AfterDiskCall();
}

void Pc::AddObserver(PcObserver& observer) {
  observers_.push_back(&observer);
}

void Pc::RemoveObserver(PcObserver& observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
}

void Pc::RowFinished(const ScreenRow& row) {
  for (PcObserver* observer : observers_) observer->RowFinished(row);
}

void Pc::FinishScreen() {
  // A second call does nothing, so the last row is not reported twice.
  if (screen_finished_) return;
  screen_finished_ = true;
  const ScreenRow& row = screen_.Row(screen_.CursorRow());
  if (std::any_of(row.begin(), row.end(), [](uint8_t c) { return c != ' '; })) RowFinished(row);
}

void Pc::BreakNow() {
  HostDiscardKeys();
  // Goes to screen_ directly, since Write would look for a break again and could re-enter this
  // method.
  screen_.PutText("^C\r\n");
  ScreenChanged();
  Exit(255);
  std::abort();  // Exit does not return
}

void Pc::ActOnBreak() {
  if (HostTakeBreak()) BreakNow();
}

void Pc::Write(std::string_view cp437) {
  ActOnBreak();
  screen_.PutText(cp437);
  ScreenChanged();
}

void Pc::WriteChar(uint8_t code) {
  ActOnBreak();
  screen_.Put(code);
  ScreenChanged();
}

void Pc::MoveToColumn(int column) {
  ActOnBreak();
  screen_.MoveToColumn(column);
  ScreenChanged();
}

void Pc::ClearToEndOfRow() {
  ActOnBreak();
  screen_.ClearToEndOfRow();
  ScreenChanged();
}

bool Pc::KeyWaiting() {
  ActOnBreak();
  return HostKeyWaiting();
}

uint8_t Pc::ReadKey() {
  ActOnBreak();
  const int key = HostReadKey();
  // A break can also come out of the read itself; it is tested before the cast narrows key to
  // eight bits.
  if (key == kBreakKey) BreakNow();
  return static_cast<uint8_t>(key);
}

}  // namespace zeb
