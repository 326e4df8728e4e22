/*
 * Gets a run ready before a drive is chosen and leaves its findings in the shared RunState.
 * StartUp fixes the order: the environment is read first, because the NT refusal at the end tests
 * it, and 512-byte sectors are set before the switches, which may replace them. The refusal
 * follows the switches, so the help can still be read under Windows NT.
 */
#include "driver/start_up.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "console/output.h"
#include "console/signals.h"
#include "console/text.h"
#include "help/help.h"

namespace zeb {

namespace {

void ObtainBuffers(RunState& st) {
  ConventionalMemory& memory = st.pc.Memory();
  // Both buffers together must fit into one free block, although each is then allocated by itself.
  if (memory.LargestFreeBlock() < 2 * BlockSize) {
    ExitWithMessage(st, kSignalError, 0, "Abbruch! Arbeitsspeicher ist zu klein.");
  }
  for (TransferBuffer* buffer : {&st.ReadBuffer, &st.PatternBuffer}) {
    const auto address = memory.Allocate(BlockSize);
    if (!address) ExitWithMessage(st, kSignalError, 0, "Abbruch! Arbeitsspeicher ist zu klein.");
    buffer->address = *address;
    buffer->data = memory.At(*address, BlockSize);
  }
}

void SetSectorSize(RunState& st, uint16_t sector_size) {
  st.sectorSize = sector_size;
  // Changes together with sectorSize, so that a block keeps its length: twice the sector size
  // gives half the sectors.
  st.sectorsPerBlock = static_cast<uint8_t>(BlockSize / sector_size);
}

void ExamineSwitches(RunState& st) {
  // Switches apply from left to right: "/1K /4K" ends with 4096, and the first unknown one ends
  // the run.
  for (const std::string& argument : st.pc.Arguments()) {
    const std::string upper = UpcaseGermanText(argument);
    if (upper == "/?" || upper == "/HELP" || upper == "/HILFE") {
      ShowHelp(st);
    } else if (upper == "/1K") {
      SetSectorSize(st, 1024);
    } else if (upper == "/2K") {
      SetSectorSize(st, 2048);
    } else if (upper == "/4K") {
      SetSectorSize(st, 4096);
    } else {
      ExitWithMessage(st, kSignalError, 0, "Abbruch! Ungültiger Parameter.");
    }
  }
}

}  // namespace

void DetectEnvironment(RunState& st) {
  // C:\WINDOWS\COMMAND.COM gives ":\WIN"; the min below keeps substr from throwing when COMSPEC is
  // empty.
  const std::string comspec = st.pc.Environment("COMSPEC");
  // Characters 2 to 6: the shell's directory when it sits in \WIN... on some drive.
  const std::string_view shell_dir =
      std::string_view(comspec).substr(std::min<size_t>(1, comspec.size()), 5);
  st.windows9xBox = UpcaseGermanText(shell_dir) == ":\\WIN";
  st.windowsNt = UpcaseGermanText(st.pc.Environment("OS")) == "WINDOWS_NT";
}

void StartUp(RunState& st) {
  DetectEnvironment(st);
  EndLine(st);
  PrintLine(st, "***** ZEB : Festplatte Testen/Überschreiben/Lesen/Kopieren/Vergleichen. *****");
  EndLine(st);
  ObtainBuffers(st);
  SetSectorSize(st, 512);
  ExamineSwitches(st);
  PrintLine(st, "Hilfe : zeb /?, /help oder /hilfe");
  EndLine(st);
  if (st.windowsNt) {
    PrintLine(st, "Abbruch! ZEB läuft nicht unter NT-basierenden Windows-Versionen (NT 2K XP ..).");
    ExitWithMessage(st, kSignalError, 0,
                    "Bitte den Rechner extern unter DOS booten (Diskette, CD oder USB-Stick).");
  }
}

}  // namespace zeb
