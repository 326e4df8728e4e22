/*
 * Asks for an operation letter and runs that operation's dialog, again and again until
 * st.operation is no longer kNone. Overwrite and Copy set it only after a confirmation, so a no
 * brings the menu back, while Test, Read and Compare are settled without one. The dialogs leave
 * the second drive and the flags in the run state, where the block loop picks them up.
 */
#include "driver/choose_operation.h"

#include <cstring>

#include "console/line_editor.h"
#include "console/output.h"
#include "console/prompts.h"
#include "console/signals.h"
#include "console/text.h"

namespace zeb {

namespace {

// Fills the whole 32 KiB block once; fillByte must be settled before. Sector numbers are not part
// of this fill, the block loop stamps them anew for each block.
void FillPatternBuffer(RunState& st) {
  std::memset(st.PatternBuffer.data, st.fillByte, BlockSize);
}

bool Confirm(RunState& st) {
  Print(st, "Wirklich ausführen");
  return AskYesNo(st, kSignalSilent, 'n');
}

DriveIndex AskSecondDrive(RunState& st, std::string_view label) {
  // The answer range ends at driveCount - 1 because drive indexes start at 0.
  const DriveIndex drive =
      static_cast<DriveIndex>(AskNumber(st, label, ProposeSecondDrive(st), 0, st.driveCount - 1));
  EndLine(st);
  return drive;
}

void DialogOverwrite(RunState& st) {
  EndLine(st);
  AskFillByte(st);
  EndLine(st);
  EndLine(st);
  Print(st, "Sektornummer (Ascii-Klartext ab Offset $10) in die Sektoren schreiben");
  st.stampNumbers = AskYesNo(st, kSignalSilent, 'n');
  EndLine(st);
  EndLine(st);
  Print(st, "Alle Daten in den ausgewählten Sektoren werden auf Festplatte ");
  PrintRaw(st, FormatDecimal(st.drive));
  PrintLine(st, " mit");
  Print(st, "Füllbyte $");
  PrintRaw(st, FormatHex(st.fillByte, 2));
  if (st.stampNumbers) Print(st, " und der jeweiligen Sektornummer");
  PrintLine(st, " überschrieben!");
  EndLine(st);
  // A no leaves the operation at kNone and the pattern buffer untouched.
  if (Confirm(st)) {
    st.operation = Operation::kOverwrite;
    FillPatternBuffer(st);
  }
  EndLine(st);
}

void DialogRead(RunState& st) {
  EndLine(st);
  Print(st, "Inhalt der Sektoren auf Füllbyte testen");
  st.checkContent = AskYesNo(st, kSignalSilent, 'j');
  // Without the content check stampNumbers keeps its earlier value; that does no harm, since a
  // Read looks at it only when checkContent is set.
  if (st.checkContent) {
    EndLine(st);
    EndLine(st);
    AskFillByte(st);
    EndLine(st);
    EndLine(st);
    Print(st, "Sektornummer (Ascii-Klartext ab Offset $10) in den Sektoren vorhanden");
    st.stampNumbers = AskYesNo(st, kSignalSilent, 'n');
    FillPatternBuffer(st);
  }
  st.operation = Operation::kRead;
  EndLine(st);
}

// The common part of Copy and Compare: the notice, the second drive and the two summary lines
// "Alle Daten ... werden <from>Festplatte D<join>" and "Festplatte S<done>".
void AskDrivePair(RunState& st, std::string_view notice, std::string_view label,
                  std::string_view from, std::string_view join, std::string_view done) {
  EndLine(st);
  PrintLine(st, notice);
  EndLine(st);
  // Must be settled before the summary lines below, which name both drives.
  st.secondDrive = AskSecondDrive(st, label);
  Print(st, "Alle Daten in den ausgewählten Sektoren werden ");
  Print(st, from);
  PrintRaw(st, FormatDecimal(st.drive));
  PrintLine(st, join);
  Print(st, "Festplatte ");
  PrintRaw(st, FormatDecimal(st.secondDrive));
  PrintLine(st, done);
}

void DialogCopy(RunState& st) {
  AskDrivePair(st, "Das Programm prüft nicht die Parameter der Ziel-Festplatte.", "Ziel-Festplatte",
               "von Festplatte ", " auf", " kopiert!");
  EndLine(st);
  if (Confirm(st)) st.operation = Operation::kCopy;
  EndLine(st);
}

void DialogCompare(RunState& st) {
  AskDrivePair(st, "Das Programm prüft nicht die Parameter der Vergleichs-Festplatte.",
               "Vergleichs-Festplatte", "zwischen Festplatte ", " und", " verglichen!");
  // Both requests of a Compare are reads, so neither drive is changed and no confirmation is
  // asked.
  st.operation = Operation::kCompare;
}

}  // namespace

DriveIndex ProposeSecondDrive(const RunState& st) {
  const DriveIndex next = static_cast<DriveIndex>(st.drive + 1);
  // With three disks, drive 1 proposes 2 and drive 2 wraps to 0; with a single disk the proposal
  // is that disk itself.
  return next == st.driveCount ? 0 : next;
}

void ChooseOperation(RunState& st) {
  st.waitOnMismatch = true;
  st.fillByte = 0x6C;
  // The loop below ends on any other value, so this has to be reset first.
  st.operation = Operation::kNone;
  do {
    Print(st, "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ? ");
    EditLine(st, 1, OperationChars, st.inputLine);
    // An empty answer has no first character for the switch. The continue goes to the loop
    // condition, which still finds kNone and offers the menu again.
    if (st.inputLine.empty()) {
      EndLine(st);
      EndLine(st);
      PrintLine(st, "Bitte treffen Sie eine Auswahl!");
      Beep(st, kSignalShort);
      EndLine(st);
      continue;
    }
    EndLine(st);
    switch (st.inputLine[0]) {
      case 'T':
        st.operation = Operation::kTest;
        break;
      case 'S':
        DialogOverwrite(st);
        break;
      case 'L':
        DialogRead(st);
        break;
      case 'K':
        DialogCopy(st);
        break;
      case 'V':
        DialogCompare(st);
        break;
      default:
        break;
    }
    EndLine(st);
  } while (st.operation == Operation::kNone);
}

}  // namespace zeb
