/*
 * Settles the drive and the sector range of the run. A single drive is taken without a question,
 * several are listed for a choice, and a drive without the extensions is never accepted. Each
 * probe overwrites extensionsPresent and totalSectors in the run state, so the chosen drive has to
 * be the last one probed. SelectDrive must run before AskRunParameters, which takes its limits
 * from totalSectors.
 */
#include "driver/select_drive.h"

#include "console/output.h"
#include "console/prompts.h"
#include "console/signals.h"
#include "console/text.h"
#include "disk/drive_discovery.h"

namespace zeb {

namespace {

[[noreturn]] void AbortWithoutExtensions(RunState& st) {
  ExitWithMessage(st, kSignalError, 1,
                  "Abbruch! Das Bios stellt keine INT 13 Extensions zur Verfügung.");
}

void PrintCapacity(RunState& st) {
  PrintRaw(st, FormatCapacityGb(st.totalSectors, st.sectorSize));
  Print(st, " GB");
}

// Lists every drive and asks for one until the chosen drive has extensions.
void ChooseFromList(RunState& st) {
  for (;;) {
    int counted = 0;
    for (uint16_t d = 0; d < st.driveCount; ++d) {
      ProbeDrive(st, static_cast<uint8_t>(d));
      Print(st, "Festplatte ");
      PrintRaw(st, FormatDecimal(d));
      Print(st, " : ");
      // ProbeDrive sets totalSectors only when the extensions are present; otherwise the figure
      // still belongs to an earlier drive.
      if (st.extensionsPresent) {
        PrintCapacity(st);
        ++counted;
      } else {
        Print(st, "Kein Zugriff möglich. INT 13 Extensions nicht verfügbar.");
      }
      EndLine(st);
    }
    EndLine(st);
    if (counted < st.driveCount) {
      ShowExtensionsRequired(st);
      // The question below is reached only if at least one drive is usable, so the loop can be
      // left by a right choice.
      if (counted == 0) AbortWithoutExtensions(st);
      EndLine(st);
    }
    st.drive = static_cast<DriveIndex>(AskNumber(st, "Festplatte", 0, 0, st.driveCount - 1));
    // Probed again because the listing left the state of the last drive: with three disks and
    // drive 0 chosen, totalSectors would still be that of drive 2.
    ProbeDrive(st, static_cast<uint8_t>(st.drive));
    EndLine(st);
    if (st.extensionsPresent) return;
    PrintLine(st, "Für dieses Laufwerk stellt das Bios keine INT 13 Extensions zur Verfügung.");
    Beep(st, kSignalError);
    EndLine(st);
  }
}

}  // namespace

std::string FormatCapacityGb(SectorNumber sectors, uint16_t sector_size) {
  // 128 bits, because a sector count near the 64-bit limit times the sector size no longer fits 64
  // bits.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(sectors) * sector_size;
  // Decimal gigabytes in thousandths, rounded to nearest: 976773168 sectors of 512 bytes are
  // 500107862016 bytes, which gives 500108 and the text "500.108".
  const unsigned __int128 thousandths = (bytes + 500000) / 1000000;
  const auto whole = static_cast<uint64_t>(thousandths / 1000);
  const auto fraction = static_cast<unsigned>(thousandths % 1000);
  std::string text = FormatDecimal(static_cast<int64_t>(whole)) + ".";
  // The digits are set one by one to keep leading zeros: 1007 thousandths read "1.007".
  text += static_cast<char>('0' + fraction / 100);
  text += static_cast<char>('0' + fraction / 10 % 10);
  text += static_cast<char>('0' + fraction % 10);
  return text;
}

void ShowExtensionsRequired(RunState& st) {
  PrintLine(st, "Die INT 13 Extensions sind für ZEB zwingend notwendig, der alte C/H/S-Modus");
  PrintLine(st, "wird nicht mehr unterstützt. ZEB 1.33 ist die letzte C/H/S-fähige Version.");
}

void SelectDrive(RunState& st) {
  CountDrives(st);
  // A failed count call also gives 0 and ends here. Going on would make driveCount - 1, the upper
  // limit of the drive question, negative.
  if (st.driveCount == 0)
    ExitWithMessage(st, kSignalError, 0, "Abbruch! Keine Festplatte erkannt.");
  Print(st, "Anzahl erkannte Festplatten : ");
  PrintRaw(st, FormatDecimal(st.driveCount));
  EndLine(st);
  EndLine(st);
  if (st.driveCount == 1) {
    st.drive = 0;
    ProbeDrive(st, 0);
    if (!st.extensionsPresent) {
      ShowExtensionsRequired(st);
      AbortWithoutExtensions(st);
    }
  } else {
    ChooseFromList(st);
  }
  Print(st, "Parameter von Festplatte ");
  PrintRaw(st, FormatDecimal(st.drive));
  PrintLine(st, " :");
  EndLine(st);
  Print(st, "Kapazität       : ");
  PrintCapacity(st);
  EndLine(st);
  Print(st, "Anzahl Sektoren : ");
  PrintRaw(st, FormatDecimal(st.totalSectors));
  EndLine(st);
  Print(st, "Sektorgrösse    : ");
  PrintRaw(st, FormatDecimal(st.sectorSize));
  PrintLine(st, " Bytes");
  EndLine(st);
}

void AskRunParameters(RunState& st) {
  // Sectors count from 0, so a drive of 1000 sectors ends at 999. As ProbeDrive caps the total,
  // the block loop can add 1 to the last sector without overflow.
  const SectorNumber last_possible = st.totalSectors - 1;
  st.firstSector = AskSector(st, "erster Sektor", 0, 0, last_possible);
  EndLine(st);
  // The first sector is the lower limit, so the range, which includes both ends, holds at least
  // one sector.
  st.lastSector = AskSector(st, "letzter Sektor", last_possible, st.firstSector, last_possible);
  EndLine(st);
  Print(st, "Bei Auftreten eines fehlerhaften Zugriffs auf Tastendruck warten");
  st.waitOnError = AskYesNo(st, kSignalSilent, 'j');
  if (!st.waitOnError) {
    EndLine(st);
    EndLine(st);
    PrintLine(st, "Nach Auftreten eines fehlerhaften Zugriffs wird ohne Pause fortgefahren.");
    PrintLine(st, "Als Folge ist damit auch keine manuelle Wiederholung des fehlgeschlagenen");
    Print(st, "Zugriffs möglich.");
  }
  EndLine(st);
  EndLine(st);
  Print(st, "Bei Auftreten eines 'INT 13 verzögert!' auf Tastendruck warten");
  st.waitOnDelay = AskYesNo(st, kSignalSilent, 'n');
  EndLine(st);
  EndLine(st);
}

}  // namespace zeb
