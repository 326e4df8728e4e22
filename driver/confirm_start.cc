/*
 * Puts up to two warnings before the run, one for the boot drive and one for an unusual sector
 * size, and goes on only after a yes to each that appears. The block size check comes last, before
 * the Esc hint.
 */
#include "driver/confirm_start.h"

#include "console/output.h"
#include "console/prompts.h"
#include "console/signals.h"
#include "console/text.h"
#include "disk/report_texts.h"

namespace zeb {

namespace {

// Asks a start-up question; No ends the program.
void AskToGoOn(RunState& st) {
  if (!AskYesNo(st, kSignalShort, 'n')) ExitWithMessage(st, kSignalShort, 2, kAbortMessage);
  EndLine(st);
  EndLine(st);
}

}  // namespace

void ConfirmStart(RunState& st) {
  const std::string comspec = st.pc.Environment("COMSPEC");
  // Only the drive and root of COMSPEC count, in either case. An empty or shorter value is no
  // error for substr; it just does not match, and the warning appears.
  if (UpcaseGermanText(std::string_view(comspec).substr(0, 3)) != "A:\\") {
    PrintLine(st, "Achtung! Der Rechner wurde nicht extern unter DOS gebootet.");
    EndLine(st);
    Print(st, "Soll ZEB dennoch ausgeführt werden");
    AskToGoOn(st);
  }
  if (st.sectorSize != 512) {
    PrintLine(st, "Achtung!");
    EndLine(st);
    Print(st, "Sie haben die Sektorgrösse ");
    PrintRaw(st, FormatDecimal(st.sectorSize));
    PrintLine(st, " Bytes gewählt. ZEB nimmt keine Überprüfung");
    PrintLine(st, "vor, ob diese Sektorgrösse für die ausgewählte Festplatte korrekt ist.");
    EndLine(st);
    PrintLine(st, "Darüber hinaus wird hiermit ausdrücklich darauf hingewiesen, dass die korrekte");
    PrintLine(st, "Funktion von ZEB mit grossen Sektoren vom Autor mangels geeigneter Hardware");
    PrintLine(st, "bisher noch nicht vollständig getestet werden konnte.");
    EndLine(st);
    Print(st, "Soll ZEB dennoch mit dieser Sektorgrösse ausgeführt werden");
    AskToGoOn(st);
  }
  // A full block must fill the buffer exactly, as 64 sectors of 512 bytes or 8 of 4096 do. A
  // larger product would run past the 32 KiB transfer buffers.
  if (uint32_t{st.sectorsPerBlock} * st.sectorSize != BlockSize) {
    ExitWithMessage(st, kSignalError, 0, "Abbruch! Interner Fehler 1.");
  }
  PrintLine(st, "Abbruch mit <ESC>.");
  EndLine(st);
}

}  // namespace zeb
