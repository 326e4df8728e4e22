#include "platform/pc.h"

#include <cstdlib>

namespace zeb {

Pc::Pc(uint32_t free_memory_bytes) : memory_(free_memory_bytes), disk_(memory_) {}

void Pc::Int13(BiosRegisters& regs) {
  disk_.Call(regs);
  AfterDiskCall();
}

void Pc::BreakNow() {
  HostDiscardKeys();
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
  if (key == kBreakKey) BreakNow();
  return static_cast<uint8_t>(key);
}

}  // namespace zeb
